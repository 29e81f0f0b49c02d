"""TensorFlow.js graph models (frozen TensorFlow graphs, channels last) to ONNX,
channels first.

Operators: Placeholder, Const, Identity, Conv2D, DepthwiseConv2dNative (SAME or
VALID, any stride), Add, AddV2, Sub, Mul, AddN, Relu, Relu6, Sigmoid, AvgPool,
MaxPool, ResizeBilinear and Conv2DBackpropInput (ONNX ConvTranspose). Shapes are
taken from a reference run at the graph's fixed input size, so SAME padding becomes
ONNX's explicit pads. The ONNX model takes `image` 1 x 3 x H x W and returns
`output_name` 1 x C x H' x W'."""
import base64

import numpy as np

import nn_reference as ref
from onnx_build import Graph


def _attr(node, key, default=None):
    a = node.get("attr", {}).get(key)
    if a is None:
        return default
    if "s" in a:
        return base64.b64decode(a["s"]).decode()
    if "list" in a:
        return [int(v) for v in a["list"].get("i", [])]
    if "b" in a:
        return bool(a["b"])
    if "i" in a:
        return int(a["i"])
    if "f" in a:
        return float(a["f"])
    return a


def _input_name(ref_name):
    name = ref_name.split(":")[0]
    return name


def _check_format(node):
    if _attr(node, "data_format", "NHWC") != "NHWC":
        raise ValueError(f"{node['name']}: only NHWC graphs are converted")
    if _attr(node, "explicit_paddings"):
        raise ValueError(f"{node['name']}: explicit paddings are not converted")


def _hw(values):
    return tuple(values[1:3]) if values else (1, 1)


def _pads(size_hw, kernel_hw, stride_hw, dilation_hw, padding):
    if padding == "VALID":
        return [0, 0, 0, 0]
    top, bottom = ref.same_padding(size_hw[0], kernel_hw[0], stride_hw[0], dilation_hw[0])
    left, right = ref.same_padding(size_hw[1], kernel_hw[1], stride_hw[1], dilation_hw[1])
    return [top, left, bottom, right]


def _nchw_const(value):
    """A constant operand of an elementwise operation, broadcastable channels first."""
    v = np.asarray(value, np.float32)
    if v.ndim == 4:
        return v.transpose(0, 3, 1, 2)
    if v.ndim == 1 and v.size > 1:
        return v.reshape(-1, 1, 1)
    if v.ndim in (0, 1):
        return v.reshape(())
    raise ValueError(f"constant of shape {v.shape} is not converted")


def convert(model, weights, x_nhwc, output_name="output"):
    """Returns (the ONNX model, the reference output NHWC for x_nhwc)."""
    nodes = model["modelTopology"]["node"]
    outputs = list(model.get("signature", {}).get("outputs", {}).keys())
    if len(outputs) != 1:
        raise ValueError("the model must have one output")
    final = _input_name(outputs[0])
    g = Graph(("image", output_name))
    val = {}    # reference values, NHWC
    onx = {}    # ONNX tensor names; None for constants folded into their users
    consts = {}
    for node in nodes:
        name, op = node["name"], node["op"]
        ins = [_input_name(i) for i in node.get("input", []) if not i.startswith("^")]
        if op == "Const":
            if name not in weights:
                raise ValueError(f"{name}: constant without weights")
            consts[name] = weights[name]
            continue
        if op == "Placeholder":
            val[name] = np.asarray(x_nhwc, np.float64)
            onx[name] = "image"
            continue
        if op == "Identity":
            val[name], onx[name] = (val[ins[0]], onx[ins[0]]) if ins[0] in val else (None, None)
            if ins[0] in consts:
                consts[name] = consts[ins[0]]
            continue
        if op in ("Conv2D", "DepthwiseConv2dNative"):
            _check_format(node)
            x, k = val[ins[0]], consts[ins[1]]
            stride, dil, pad = _hw(_attr(node, "strides")), _hw(_attr(node, "dilations")), _attr(node, "padding")
            if op == "Conv2D":
                val[name] = ref.conv2d(x, k, None, stride, pad, dil)
                w = k.transpose(3, 2, 0, 1)
                group = 1
            else:
                val[name] = ref.depthwise_conv2d(x, k, stride, pad, dil)
                kh, kw, cin, mult = k.shape
                w = k.transpose(2, 3, 0, 1).reshape(cin * mult, 1, kh, kw)
                group = cin
            onx[name] = g.op("Conv", [onx[ins[0]], g.const(w, name + "/filter")], name,
                             kernel_shape=list(k.shape[:2]), strides=list(stride), dilations=list(dil),
                             pads=_pads(x.shape[1:3], k.shape[:2], stride, dil, pad), group=group)
            continue
        if op == "Conv2DBackpropInput":
            _check_format(node)
            out_shape = [int(v) for v in consts[ins[0]]]
            k, x = consts[ins[1]], val[ins[2]]
            stride, pad = _hw(_attr(node, "strides")), _attr(node, "padding")
            if _hw(_attr(node, "dilations")) != (1, 1):
                raise ValueError(f"{name}: dilated transposed convolutions are not converted")
            val[name] = ref.conv2d_transpose(x, k, out_shape, stride, pad)
            kh, kw = k.shape[:2]
            pads = _pads(out_shape[1:3], (kh, kw), stride, (1, 1), pad)
            full_h = (x.shape[1] - 1) * stride[0] + kh
            full_w = (x.shape[2] - 1) * stride[1] + kw
            extra = [out_shape[1] - (full_h - pads[0] - pads[2]), out_shape[2] - (full_w - pads[1] - pads[3])]
            if min(extra) < 0 or extra[0] >= stride[0] or extra[1] >= stride[1]:
                raise ValueError(f"{name}: output shape not reachable")
            onx[name] = g.op("ConvTranspose", [onx[ins[2]], g.const(k.transpose(3, 2, 0, 1), name + "/filter")], name,
                             kernel_shape=[kh, kw], strides=list(stride), pads=pads, output_padding=extra)
            continue
        if op in ("Add", "AddV2", "Sub", "Mul", "AddN"):
            if op == "AddN":
                val[name] = sum(val[i] for i in ins[1:]) + val[ins[0]]
                onx[name] = g.op("Sum", [onx[i] for i in ins], name)
                continue
            a_in, b_in = ins
            fn = {"Add": np.add, "AddV2": np.add, "Sub": np.subtract, "Mul": np.multiply}[op]
            onnx_op = {"Add": "Add", "AddV2": "Add", "Sub": "Sub", "Mul": "Mul"}[op]
            operand = lambda i: val[i] if i in val else np.asarray(consts[i], np.float64)
            val[name] = fn(operand(a_in), operand(b_in))
            t = lambda i: onx[i] if i in val else g.const(_nchw_const(consts[i]), i)
            onx[name] = g.op(onnx_op, [t(a_in), t(b_in)], name)
            continue
        if op == "Relu":
            val[name] = np.maximum(val[ins[0]], 0)
            onx[name] = g.op("Relu", [onx[ins[0]]], name)
            continue
        if op == "Relu6":
            val[name] = np.clip(val[ins[0]], 0, 6)
            onx[name] = g.op("Clip", [onx[ins[0]], g.const(0.0, name + "/min"), g.const(6.0, name + "/max")], name)
            continue
        if op == "Sigmoid":
            val[name] = ref.sigmoid(val[ins[0]])
            onx[name] = g.op("Sigmoid", [onx[ins[0]]], name)
            continue
        if op in ("AvgPool", "MaxPool"):
            _check_format(node)
            x = val[ins[0]]
            k, stride, pad = _hw(_attr(node, "ksize")), _hw(_attr(node, "strides")), _attr(node, "padding")
            fn = ref.avg_pool if op == "AvgPool" else ref.max_pool
            val[name] = fn(x, k, stride, pad)
            kwargs = {"count_include_pad": 0} if op == "AvgPool" else {}
            onx[name] = g.op("AveragePool" if op == "AvgPool" else "MaxPool", [onx[ins[0]]], name,
                             kernel_shape=list(k), strides=list(stride),
                             pads=_pads(x.shape[1:3], k, stride, (1, 1), pad), **kwargs)
            continue
        if op == "ResizeBilinear":
            size = [int(v) for v in consts[ins[1]]]
            half, corners = _attr(node, "half_pixel_centers", False), _attr(node, "align_corners", False)
            val[name] = ref.resize_bilinear(val[ins[0]], size, half, corners)
            x = val[ins[0]]
            mode = "align_corners" if corners else "half_pixel" if half else "asymmetric"
            sizes = g.const([x.shape[0], x.shape[3], size[0], size[1]], name + "/sizes", np.int64)
            onx[name] = g.op("Resize", [onx[ins[0]], "", "", sizes], name, mode="linear",
                             coordinate_transformation_mode=mode)
            continue
        raise ValueError(f"unsupported operation {op} ({name})")

    y = val[final]
    g.op("Identity", [onx[final]], output_name, exact=True)
    x_shape = [1, 3, x_nhwc.shape[1], x_nhwc.shape[2]]
    model_out = g.model([("image", x_shape)], [(output_name, [1, y.shape[3], y.shape[1], y.shape[2]])],
                        "converted from a TensorFlow.js graph model")
    return model_out, y
