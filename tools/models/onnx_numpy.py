"""A small NumPy evaluator of ONNX graphs (channels first), for the operators the
converters write and the face-detection graph holds. It follows the ONNX operator
definitions; the converters compare its result on a fixed input with a reference
forward pass (nn_reference.py) of the source weights."""
import numpy as np
from onnx import helper, numpy_helper


def _attrs(node):
    return {a.name: helper.get_attribute_value(a) for a in node.attribute}


def _conv(x, w, b, a):
    group = a.get("group", 1)
    strides = a.get("strides", [1, 1])
    dil = a.get("dilations", [1, 1])
    pads = a.get("pads", [0, 0, 0, 0])
    x = np.pad(x, ((0, 0), (0, 0), (pads[0], pads[2]), (pads[1], pads[3])))
    n, c, h, wd = x.shape
    m, cg, kh, kw = w.shape
    eh, ew = (kh - 1) * dil[0] + 1, (kw - 1) * dil[1] + 1
    oh, ow = (h - eh) // strides[0] + 1, (wd - ew) // strides[1] + 1
    out = np.zeros((n, m, oh, ow))
    mg = m // group
    depthwise = group > 1 and group == c
    for g in range(0 if depthwise else group):
        xs = x[:, g * cg:(g + 1) * cg]
        for i in range(kh):
            for j in range(kw):
                patch = xs[:, :, i * dil[0]:i * dil[0] + (oh - 1) * strides[0] + 1:strides[0],
                           j * dil[1]:j * dil[1] + (ow - 1) * strides[1] + 1:strides[1]]
                out[:, g * mg:(g + 1) * mg] += np.einsum("nchw,mc->nmhw", patch, w[g * mg:(g + 1) * mg, :, i, j])
    if depthwise:  #: every input channel to its own outputs
        mult = m // c
        for i in range(kh):
            for j in range(kw):
                patch = x[:, :, i * dil[0]:i * dil[0] + (oh - 1) * strides[0] + 1:strides[0],
                          j * dil[1]:j * dil[1] + (ow - 1) * strides[1] + 1:strides[1]]
                out += np.repeat(patch, mult, axis=1) * w[:, 0, i, j][None, :, None, None]
    if b is not None:
        out += b[None, :, None, None]
    return out


def _conv_transpose(x, w, b, a):
    strides = a.get("strides", [1, 1])
    pads = a.get("pads", [0, 0, 0, 0])
    outpad = a.get("output_padding", [0, 0])
    n, c, h, wd = x.shape
    _, m, kh, kw = w.shape
    full = np.zeros((n, m, (h - 1) * strides[0] + kh + outpad[0], (wd - 1) * strides[1] + kw + outpad[1]))
    for i in range(kh):
        for j in range(kw):
            full[:, :, i:i + (h - 1) * strides[0] + 1:strides[0], j:j + (wd - 1) * strides[1] + 1:strides[1]] += \
                np.einsum("nchw,cm->nmhw", x, w[:, :, i, j])
    out = full[:, :, pads[0]:full.shape[2] - pads[2], pads[1]:full.shape[3] - pads[3]]
    if b is not None:
        out = out + b[None, :, None, None]
    return out


def _pool(x, a, kind):
    k = a["kernel_shape"]
    s = a.get("strides", [1, 1])
    pads = a.get("pads", [0, 0, 0, 0])
    fill = -np.inf if kind == "max" else 0.0
    xp = np.pad(x, ((0, 0), (0, 0), (pads[0], pads[2]), (pads[1], pads[3])), constant_values=fill)
    ones = np.pad(np.ones_like(x), ((0, 0), (0, 0), (pads[0], pads[2]), (pads[1], pads[3])))
    oh, ow = (xp.shape[2] - k[0]) // s[0] + 1, (xp.shape[3] - k[1]) // s[1] + 1
    acc = np.full(x.shape[:2] + (oh, ow), fill)
    cnt = np.zeros_like(acc)
    for i in range(k[0]):
        for j in range(k[1]):
            sl = (slice(None), slice(None), slice(i, i + (oh - 1) * s[0] + 1, s[0]), slice(j, j + (ow - 1) * s[1] + 1, s[1]))
            if kind == "max":
                acc = np.maximum(acc, xp[sl])
            else:
                acc = acc + xp[sl]
                cnt = cnt + ones[sl]
    if kind == "max":
        return acc
    return acc / (cnt if not a.get("count_include_pad", 0) else k[0] * k[1])


def _resize_linear(x, sizes, mode):
    def axis(out_size, in_size):
        o = np.arange(out_size, dtype=np.float64)
        if mode == "half_pixel":
            s = (o + 0.5) * in_size / out_size - 0.5
        elif mode == "align_corners":
            s = o * (in_size - 1) / max(out_size - 1, 1)
        else:
            s = o * in_size / out_size
        s = np.clip(s, 0, in_size - 1)
        lo = np.floor(s).astype(int)
        hi = np.minimum(lo + 1, in_size - 1)
        return lo, hi, s - lo

    y0, y1, fy = axis(int(sizes[2]), x.shape[2])
    x0, x1, fx = axis(int(sizes[3]), x.shape[3])
    rows = x[:, :, y0] * (1 - fy)[:, None] + x[:, :, y1] * fy[:, None]
    return rows[..., x0] * (1 - fx) + rows[..., x1] * fx


def _iou(a, b):
    ay0, ax0, ay1, ax1 = min(a[0], a[2]), min(a[1], a[3]), max(a[0], a[2]), max(a[1], a[3])
    by0, bx0, by1, bx1 = min(b[0], b[2]), min(b[1], b[3]), max(b[0], b[2]), max(b[1], b[3])
    inter = max(0.0, min(ay1, by1) - max(ay0, by0)) * max(0.0, min(ax1, bx1) - max(ax0, bx0))
    union = (ay1 - ay0) * (ax1 - ax0) + (by1 - by0) * (bx1 - bx0) - inter
    return inter / union if union > 0 else 0.0


def _nms(boxes, scores, max_out, iou_threshold, score_threshold):
    selected = []
    for b in range(scores.shape[0]):
        for c in range(scores.shape[1]):
            order = [i for i in np.argsort(-scores[b, c], kind="stable") if scores[b, c, i] > score_threshold]
            kept = []
            for i in order:
                if len(kept) >= max_out:
                    break
                if all(_iou(boxes[b, i], boxes[b, k]) <= iou_threshold for k in kept):
                    kept.append(i)
            selected += [[b, c, i] for i in kept]
    return np.array(selected, dtype=np.int64).reshape(-1, 3)


def run(model, feeds):
    """Evaluates `model`'s graph on `feeds` (name -> array) in float64; returns its outputs by name."""
    env = {t.name: numpy_helper.to_array(t) for t in model.graph.initializer}
    for k, v in feeds.items():
        env[k] = np.asarray(v, np.float64)
    for node in model.graph.node:
        a = _attrs(node)
        x = [env[i] if i else None for i in node.input]
        op = node.op_type
        if op == "Conv":
            y = _conv(x[0], x[1], x[2] if len(x) > 2 else None, a)
        elif op == "ConvTranspose":
            y = _conv_transpose(x[0], x[1], x[2] if len(x) > 2 else None, a)
        elif op == "Relu":
            y = np.maximum(x[0], 0)
        elif op == "Clip":
            lo = x[1] if len(x) > 1 and x[1] is not None else -np.inf
            hi = x[2] if len(x) > 2 and x[2] is not None else np.inf
            y = np.clip(x[0], lo, hi)
        elif op == "Sigmoid":
            y = 1 / (1 + np.exp(-x[0]))
        elif op in ("Add", "Sub", "Mul", "Div"):
            y = {"Add": np.add, "Sub": np.subtract, "Mul": np.multiply, "Div": np.divide}[op](x[0], x[1])
        elif op == "Sum":
            y = sum(x[1:], x[0])
        elif op == "Concat":
            y = np.concatenate(x, axis=a["axis"])
        elif op == "Transpose":
            y = np.transpose(x[0], a["perm"])
        elif op == "Reshape":
            shape = [int(s) if s != 0 else x[0].shape[i] for i, s in enumerate(x[1])]
            y = x[0].reshape(shape)
        elif op == "DepthToSpace":
            b = a["blocksize"]
            n, c, h, w = x[0].shape
            assert a.get("mode", b"DCR") in (b"DCR", "DCR")
            y = x[0].reshape(n, b, b, c // (b * b), h, w).transpose(0, 3, 4, 1, 5, 2).reshape(n, c // (b * b), h * b, w * b)
        elif op == "MaxPool":
            y = _pool(x[0], a, "max")
        elif op == "AveragePool":
            y = _pool(x[0], a, "avg")
        elif op == "GlobalAveragePool":
            y = x[0].mean(axis=(2, 3), keepdims=True)
        elif op == "Resize":
            mode = a.get("coordinate_transformation_mode", b"half_pixel")
            mode = mode.decode() if isinstance(mode, bytes) else mode
            y = _resize_linear(x[0], x[3], mode)
        elif op == "ConstantOfShape":
            v = numpy_helper.to_array(a["value"]) if "value" in a else np.zeros(1)
            y = np.full([int(s) for s in x[0]], v.reshape(-1)[0], dtype=v.dtype)
        elif op == "Pad":
            p = [int(v) for v in x[1]]
            r = len(p) // 2
            fill = float(x[2].reshape(-1)[0]) if len(x) > 2 and x[2] is not None else 0.0
            y = np.pad(x[0], [(p[i], p[i + r]) for i in range(r)], constant_values=fill)
        elif op == "LeakyRelu":
            y = np.where(x[0] >= 0, x[0], a.get("alpha", 0.01) * x[0])
        elif op == "Softmax":
            e = np.exp(x[0] - x[0].max(axis=a.get("axis", -1), keepdims=True))
            y = e / e.sum(axis=a.get("axis", -1), keepdims=True)
        elif op == "ReduceMax":
            y = x[0].max(axis=tuple(a["axes"]), keepdims=bool(a.get("keepdims", 1)))
        elif op == "Greater":
            y = x[0] > x[1]
        elif op == "Where":
            y = np.where(x[0], x[1], x[2])
        elif op == "MatMul":
            y = np.matmul(x[0], x[1])
        elif op == "Gather":
            y = np.take(x[0], x[1].astype(np.int64), axis=a.get("axis", 0))
        elif op == "Slice":
            y = x[0]
            axes = x[3] if len(x) > 3 and x[3] is not None else range(len(x[1]))
            for s, e, ax in zip(x[1], x[2], axes):
                sl = [slice(None)] * y.ndim
                sl[int(ax)] = slice(int(s), int(e))
                y = y[tuple(sl)]
        elif op == "Exp":
            y = np.exp(x[0])
        elif op == "Unsqueeze":
            y = np.expand_dims(x[0], tuple(int(v) for v in x[1]))
        elif op == "Squeeze":
            y = np.squeeze(x[0], tuple(int(v) for v in x[1]))
        elif op == "NonMaxSuppression":
            y = _nms(x[0], x[1], int(x[2].reshape(-1)[0]), float(x[3].reshape(-1)[0]), float(x[4].reshape(-1)[0]))
        elif op == "ReduceMean":
            y = x[0].mean(axis=tuple(a["axes"]), keepdims=bool(a.get("keepdims", 1)))
        elif op == "Identity":
            y = x[0]
        else:
            raise NotImplementedError(f"no NumPy evaluation of {op}")
        env[node.output[0]] = y
    return {o.name: env[o.name] for o in model.graph.output}
