"""TensorFlow.js layers models (Keras functional graphs) to ONNX, channels first.

Layers: InputLayer, Conv2D (any padding, stride and dilation; linear, relu or
sigmoid activation), Activation, Concatenate, Add, MultiplyBeta (x * beta) and
PixelShuffle / PixelShuffle<N>x (TensorFlow's depth_to_space, ONNX DepthToSpace in
DCR order). The ONNX model takes `image` 1 x 3 x H x W (RGB 0...1, free H and W) and
returns `output` 1 x C x sH x sW. `reference` runs the same weights channels last
with TensorFlow's rules, for the check."""
import numpy as np

import nn_reference as ref
from onnx_build import Graph


def _inbound(layer):
    nodes = layer.get("inbound_nodes") or []
    if not nodes:
        return []
    return [entry[0] for entry in nodes[0]]


def _activation(name):
    if name not in ("linear", "relu", "sigmoid", None):
        raise ValueError(f"unsupported activation {name}")
    return name or "linear"


def _apply_ref_activation(y, name):
    return np.maximum(y, 0) if name == "relu" else ref.sigmoid(y) if name == "sigmoid" else y


def _emit_activation(g, x, name, hint):
    return g.op("Relu", [x], hint + "_relu") if name == "relu" else \
        g.op("Sigmoid", [x], hint + "_sigmoid") if name == "sigmoid" else x


def _block(cfg, class_name):
    if "scale" in cfg:
        return int(cfg["scale"])
    digits = "".join(ch for ch in class_name if ch.isdigit())
    if not digits:
        raise ValueError(f"{class_name}: no scale")
    return int(digits)


def _walk(model, weights, on_layer):
    cfg = model["modelTopology"]["model_config"]["config"]
    values = {}
    for layer in cfg["layers"]:
        values[layer["name"]] = on_layer(layer, [values[n] for n in _inbound(layer)])
    outputs = cfg["output_layers"]
    if len(outputs) != 1:
        raise ValueError("the model must have one output")
    return values[outputs[0][0]]


def reference(model, weights, x_nhwc):
    def layer_value(layer, ins):
        kind, c = layer["class_name"], layer["config"]
        if kind == "InputLayer":
            return np.asarray(x_nhwc, np.float64)
        if kind == "Conv2D":
            y = ref.conv2d(ins[0], weights[c["name"] + "/kernel"],
                           weights.get(c["name"] + "/bias") if c.get("use_bias", True) else None,
                           tuple(c["strides"]), c["padding"].upper(), tuple(c["dilation_rate"]))
            return _apply_ref_activation(y, _activation(c.get("activation")))
        if kind == "Activation":
            return _apply_ref_activation(ins[0], _activation(c["activation"]))
        if kind == "Concatenate":
            return np.concatenate(ins, axis=c.get("axis", -1))
        if kind == "Add":
            return sum(ins[1:], ins[0])
        if kind == "MultiplyBeta":
            return ins[0] * c["beta"]
        if kind.startswith("PixelShuffle"):
            return ref.depth_to_space(ins[0], _block(c, kind))
        raise ValueError(f"unsupported layer {kind}")
    return _walk(model, weights, layer_value)


def convert(model, weights):
    """Returns (the ONNX model, its output channel count)."""
    g = Graph(("image", "output"))
    channels = {}

    def emit(layer, ins):
        kind, c = layer["class_name"], layer["config"]
        name = c["name"]
        if kind == "InputLayer":
            channels["image"] = 3
            return "image"
        if kind == "Conv2D":
            kernel = weights[name + "/kernel"]
            kh, kw = kernel.shape[:2]
            if c["padding"] == "same":
                if any(s != 1 for s in c["strides"]) or (kh % 2 == 0 or kw % 2 == 0):
                    raise ValueError(f"{name}: 'same' padding is converted for odd kernels at stride 1 only")
                dh, dw = c["dilation_rate"]
                pads = [(kh - 1) * dh // 2, (kw - 1) * dw // 2] * 2
            else:
                pads = [0, 0, 0, 0]
            inputs = [ins[0], g.const(kernel.transpose(3, 2, 0, 1), name + "/kernel")]
            if c.get("use_bias", True):
                inputs.append(g.const(weights[name + "/bias"], name + "/bias"))
            y = g.op("Conv", inputs, name, kernel_shape=[kh, kw], strides=list(c["strides"]),
                     dilations=list(c["dilation_rate"]), pads=pads)
            channels[y] = kernel.shape[3]
            out = _emit_activation(g, y, _activation(c.get("activation")), name)
        elif kind == "Activation":
            out = _emit_activation(g, ins[0], _activation(c["activation"]), name)
            channels[out] = channels[ins[0]]
            return out
        elif kind == "Concatenate":
            if c.get("axis", -1) not in (-1, 3):
                raise ValueError(f"{name}: concatenation is converted along channels only")
            out = g.op("Concat", ins, name, axis=1)
            channels[out] = sum(channels[i] for i in ins)
            return out
        elif kind == "Add":
            out = g.op("Add", ins[:2], name) if len(ins) == 2 else g.op("Sum", ins, name)
            channels[out] = channels[ins[0]]
            return out
        elif kind == "MultiplyBeta":
            out = g.op("Mul", [ins[0], g.const(c["beta"], name + "/beta")], name)
            channels[out] = channels[ins[0]]
            return out
        elif kind.startswith("PixelShuffle"):
            b = _block(c, kind)
            out = g.op("DepthToSpace", [ins[0]], name, blocksize=b, mode="DCR")
            channels[out] = channels[ins[0]] // (b * b)
            return out
        else:
            raise ValueError(f"unsupported layer {kind}")
        channels[out] = channels[y]
        return out

    last = _walk(model, weights, emit)
    g.op("Identity", [last], "output", exact=True)
    return g.model([("image", [1, 3, "height", "width"])], [("output", [1, channels[last], "out_height", "out_width"])],
                   "converted from a TensorFlow.js layers model"), channels[last]
