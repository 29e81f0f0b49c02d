"""The person detector: RangiLyu's NanoDet-g (416 x 416, the 80 COCO classes), a
TensorFlow.js graph model converted from ONNX (channels first, with a transpose
around every convolution), made into a graph that returns people.

The body is converted literally: every TensorFlow value keeps its layout, and each
value's ONNX tensor is stored under some permutation of its axes (a Transpose of
the source changes only that permutation, so the ONNX graph transposes only where
an operator needs another layout). Operators: Placeholder, Const, Identity,
Transpose, Pad, PadV2, Conv2D (NHWC), Add, AddV2, LeakyRelu, Sigmoid, MaxPool,
ConcatV2, ResizeBilinear, SplitV, Reshape, and constant folding of SparseToDense
and of arithmetic on constants.

The adapted graph takes `image` 1 x 3 x 416 x 416 (RGB 0...1, row 0 at the top) and
returns `people` K x 5, rows x0, y0, x1, y1, score with the corners normalised to
the picture (origin top left), strongest first after non-maximum suppression:
- input: BGR, (255 x - mean) / std with NanoDet's mean (103.53, 116.28, 123.675)
  and std (57.375, 57.12, 58.395), as the network was trained;
- three levels of strides 8, 16 and 32 (52, 26, 13 cells a side, row-major), each
  cell centred at ((column + 0.5) x stride, (row + 0.5) x stride);
- score: the person class's probability (class 0, the network's own sigmoid), or 0
  where an animal class (COCO's bird to giraffe, classes 14 to 23) scores as much
  at that cell: a standing penguin or a dog's head is a person to no one;
- box: each side's distance is the expectation of the softmax over 11 bins
  (0...10) times the stride: x0 = cx - left, y0 = cy - top, x1 = cx + right,
  y1 = cy + bottom, over 416;
- NonMaxSuppression: IoU above 0.6 suppressed, scores of SCORE_THRESHOLD or less
  dropped, at most 100 people."""
import numpy as np
import onnx

import nn_reference as ref
from graph_model import _attr
from onnx_build import Graph

SIDE = 416
STRIDES = (8, 16, 32)
BINS = 11
CLASSES = 80
ANIMALS = (14, 24)  # bird, cat, dog, horse, sheep, cow, elephant, bear, zebra, giraffe
MEAN_BGR = (103.53, 116.28, 123.675)
STD_BGR = (57.375, 57.12, 58.395)
IOU_THRESHOLD = 0.6
SCORE_THRESHOLD = 0.2
MAX_PEOPLE = 100
NHWC = (0, 2, 3, 1)  # a channels-last value stored channels first


def _inverse(p):
    q = [0] * len(p)
    for i, v in enumerate(p):
        q[v] = i
    return tuple(q)


def _sorted(nodes):
    """The nodes in an order where every input comes first."""
    by_name = {n["name"]: n for n in nodes}
    done, order = set(), []

    def visit(name):
        if name in done or name not in by_name:
            return
        done.add(name)
        for i in by_name[name].get("input", []):
            visit(i.split(":")[0].lstrip("^"))
        order.append(by_name[name])

    for n in nodes:
        visit(n["name"])
    return order


class _Body:
    """TensorFlow values (reference, float64) and their ONNX tensors with the
    permutation p under which tf_value = transpose(onnx_value, p)."""

    def __init__(self, g):
        self.g, self.val, self.onx, self.perm, self.consts = g, {}, {}, {}, {}

    def put(self, name, value, tensor, perm):
        self.val[name], self.onx[name], self.perm[name] = value, tensor, tuple(perm)

    def as_perm(self, name, want):
        """The ONNX tensor of `name` stored under permutation `want`."""
        have = tuple(self.perm[name])
        want = tuple(want)
        if have == want:
            return self.onx[name]
        q = [0] * len(want)
        for i, w in enumerate(want):
            q[w] = have[i]
        return self.g.op("Transpose", [self.onx[name]], name + "/to", perm=q)

    def physical_const(self, value, perm):
        v = np.asarray(value, np.float32)
        v = v.reshape((1,) * (len(perm) - v.ndim) + v.shape)
        return v.transpose(_inverse(perm))


def _fold(op, ins, node, consts):
    """The value of an operation on constants, or None."""
    c = [consts[i] for i in ins]
    if op == "SparseToDense":
        indices, shape, values, default = (np.asarray(v) for v in c)
        out = np.full([int(s) for s in shape], default, dtype=default.dtype)
        points = indices.reshape(indices.shape[0], -1) if indices.size else np.zeros((0, len(shape)), np.int64)
        flat = np.broadcast_to(values.reshape(-1), (len(points),)) if values.size else np.zeros(0)
        for idx, v in zip(points, flat):
            out[tuple(idx)] = v
        return out
    if op in ("Add", "AddV2"):
        return np.add(c[0], c[1])
    if op == "Identity":
        return c[0]
    return None


def convert_body(model, weights, x_nchw, g, input_name):
    """The graph's body, added to `g`, reading `input_name` (NCHW, as the source's
    input) with the reference run on x_nchw: its outputs by the signature's names,
    {name: (ONNX tensor, reference value)}."""
    b = _Body(g)
    b.consts = dict(weights)
    for node in _sorted(model["modelTopology"]["node"]):
        name, op = node["name"], node["op"]
        ins = [i.lstrip("^") for i in node.get("input", []) if not i.startswith("^")]
        ins = [i[:-2] if i.endswith(":0") else i for i in ins]
        if op == "Const":
            if name not in weights:
                raise ValueError(f"{name}: constant without weights")
            continue
        if op == "Placeholder":
            b.put(name, np.asarray(x_nchw, np.float64), input_name, (0, 1, 2, 3))
            continue
        if all(i in b.consts for i in ins):
            folded = _fold(op, ins, node, b.consts)
            if folded is None:
                raise ValueError(f"{name}: {op} on constants is not converted")
            b.consts[name] = folded
            continue
        _convert_node(b, node, name, op, ins)
    outputs = {}
    for key in model["signature"]["outputs"]:
        n = key.split(":")[0]
        outputs[key] = (b.as_perm(n, range(b.val[n].ndim)), b.val[n])
    return outputs


def _convert_node(b, node, name, op, ins):
    g, val = b.g, b.val
    if op == "Identity":
        b.put(name, val[ins[0]], b.onx[ins[0]], b.perm[ins[0]])
    elif op == "Transpose":
        perm = [int(v) for v in b.consts[ins[1]]]
        p = b.perm[ins[0]]
        b.put(name, np.transpose(val[ins[0]], perm), b.onx[ins[0]], [p[i] for i in perm])
    elif op in ("Pad", "PadV2"):
        pads = np.asarray(b.consts[ins[1]], np.int64).reshape(-1, 2)
        fill = float(b.consts[ins[2]]) if op == "PadV2" else 0.0
        p = b.perm[ins[0]]
        begin, end = [0] * len(p), [0] * len(p)
        for axis, (lo, hi) in enumerate(pads):
            begin[p[axis]], end[p[axis]] = int(lo), int(hi)
        b.put(name, np.pad(val[ins[0]], [tuple(r) for r in pads], constant_values=fill),
              g.op("Pad", [b.onx[ins[0]], g.const(begin + end, name + "/pads", np.int64),
                           g.const(fill, name + "/value")], name), p)
    elif op == "Conv2D":
        if _attr(node, "data_format", "NHWC") != "NHWC" or _attr(node, "padding") != "VALID":
            raise ValueError(f"{name}: only NHWC convolutions without padding of their own are converted")
        k = b.consts[ins[1]]
        stride, dil = tuple(_attr(node, "strides")[1:3]), tuple(_attr(node, "dilations")[1:3])
        b.put(name, ref.conv2d(val[ins[0]], k, None, stride, "VALID", dil),
              g.op("Conv", [b.as_perm(ins[0], NHWC), g.const(k.transpose(3, 2, 0, 1), name + "/filter")], name,
                   kernel_shape=list(k.shape[:2]), strides=list(stride), dilations=list(dil)), NHWC)
    elif op in ("Add", "AddV2"):
        x, other = (ins[0], ins[1]) if ins[0] in val else (ins[1], ins[0])
        p = b.perm[x]
        if other in val:
            b.put(name, val[x] + val[other], g.op("Add", [b.onx[x], b.as_perm(other, p)], name), p)
        else:
            c = b.consts[other]
            b.put(name, val[x] + np.asarray(c, np.float64),
                  g.op("Add", [b.onx[x], g.const(b.physical_const(c, p), name + "/operand")], name), p)
    elif op == "LeakyRelu":
        alpha = _attr(node, "alpha", 0.2)
        x = val[ins[0]]
        b.put(name, np.where(x >= 0, x, alpha * x), g.op("LeakyRelu", [b.onx[ins[0]]], name, alpha=alpha),
              b.perm[ins[0]])
    elif op == "Sigmoid":
        b.put(name, ref.sigmoid(val[ins[0]]), g.op("Sigmoid", [b.onx[ins[0]]], name), b.perm[ins[0]])
    elif op == "MaxPool":
        if _attr(node, "data_format", "NHWC") != "NHWC" or _attr(node, "padding") != "VALID":
            raise ValueError(f"{name}: only NHWC pooling without padding of its own is converted")
        k, s = tuple(_attr(node, "ksize")[1:3]), tuple(_attr(node, "strides")[1:3])
        b.put(name, ref.max_pool(val[ins[0]], k, s, "VALID"),
              g.op("MaxPool", [b.as_perm(ins[0], NHWC)], name, kernel_shape=list(k), strides=list(s)), NHWC)
    elif op == "ConcatV2":
        axis = int(b.consts[ins[-1]])
        parts = ins[:-1]
        p = b.perm[parts[0]]
        axis %= len(p)
        b.put(name, np.concatenate([val[i] for i in parts], axis=axis),
              g.op("Concat", [b.as_perm(i, p) for i in parts], name, axis=p[axis]), p)
    elif op == "ResizeBilinear":
        size = [int(v) for v in b.consts[ins[1]]]
        if not _attr(node, "half_pixel_centers", False) or _attr(node, "align_corners", False):
            raise ValueError(f"{name}: only half-pixel bilinear resizing is converted")
        x = val[ins[0]]
        sizes = g.const([x.shape[0], x.shape[3], size[0], size[1]], name + "/sizes", np.int64)
        b.put(name, ref.resize_bilinear(x, size, True, False),
              g.op("Resize", [b.as_perm(ins[0], NHWC), "", "", sizes], name, mode="linear",
                   coordinate_transformation_mode="half_pixel"), NHWC)
    elif op == "SplitV":
        sizes = [int(v) for v in b.consts[ins[1]]]
        axis = int(b.consts[ins[2]]) % val[ins[0]].ndim
        p = b.perm[ins[0]]
        start = 0
        for k, size in enumerate(sizes):
            part = name if k == 0 else f"{name}:{k}"
            sl = [slice(None)] * val[ins[0]].ndim
            sl[axis] = slice(start, start + size)
            b.put(part, val[ins[0]][tuple(sl)],
                  g.op("Slice", [b.onx[ins[0]], g.const([start], part + "/start", np.int64),
                                 g.const([start + size], part + "/end", np.int64),
                                 g.const([p[axis]], part + "/axis", np.int64)], part), p)
            start += size
    elif op == "Reshape":
        shape = [int(v) for v in b.consts[ins[1]]]
        x = val[ins[0]]
        b.put(name, x.reshape(shape),
              g.op("Reshape", [b.as_perm(ins[0], range(x.ndim)), g.const(shape, name + "/shape", np.int64)], name),
              range(len(shape)))
    else:
        raise ValueError(f"unsupported operation {op} ({name})")


def centres(stride):
    cells = SIDE // stride
    ys, xs = np.mgrid[0:cells, 0:cells]
    return np.stack([(xs.ravel() + 0.5) * stride, (ys.ravel() + 0.5) * stride], axis=1)


def _levels(outputs):
    """(scores, regression) output names of each stride, by their cell counts."""
    by_shape = {}
    for key, (_, value) in outputs.items():
        by_shape[(value.shape[1], value.shape[2])] = key
    levels = []
    for stride in STRIDES:
        n = (SIDE // stride) ** 2
        levels.append((by_shape[(n, CLASSES)], by_shape[(n, 4 * BINS)]))
    return levels


def convert(model, weights, x, score_threshold=SCORE_THRESHOLD):
    """Returns (the ONNX model, the rows it must return for `x`, an RGB 0...1 NCHW picture)."""
    g = Graph(("image", "people"))
    scale = np.array([255.0 / s for s in STD_BGR], np.float32).reshape(1, 3, 1, 1)
    shift = np.array([-m / s for m, s in zip(MEAN_BGR, STD_BGR)], np.float32).reshape(1, 3, 1, 1)
    bgr = g.op("Gather", ["image", g.const([2, 1, 0], "bgr_order", np.int64)], "bgr", axis=1)
    normalised = g.op("Add", [g.op("Mul", [bgr, g.const(scale, "scale")], "scaled"), g.const(shift, "shift")],
                      "normalised")
    xn = np.asarray(x, np.float64)[:, ::-1] * scale.astype(np.float64) + shift.astype(np.float64)
    outputs = convert_body(model, weights, xn, g, normalised)

    bins = g.const(np.arange(BINS, dtype=np.float32).reshape(BINS, 1), "bins")
    boxes, scores = [], []
    for stride, (score_key, reg_key) in zip(STRIDES, _levels(outputs)):
        n = (SIDE // stride) ** 2
        classes = outputs[score_key][0]
        axis = g.const([2], f"class_axis_{stride}", np.int64)
        person = g.op("Slice", [classes, g.const([0], f"person_start_{stride}", np.int64),
                                g.const([1], f"person_end_{stride}", np.int64), axis], f"person_{stride}")
        animals = g.op("Slice", [classes, g.const([ANIMALS[0]], f"animal_start_{stride}", np.int64),
                                 g.const([ANIMALS[1]], f"animal_end_{stride}", np.int64), axis], f"animals_{stride}")
        animal = g.op("ReduceMax", [animals], f"animal_{stride}", axes=[2], keepdims=1)
        scores.append(g.op("Where", [g.op("Greater", [person, animal], f"above_animals_{stride}"), person,
                                     g.const(np.zeros((1, 1, 1), np.float32), f"none_{stride}")], f"score_{stride}"))
        reg = g.op("Reshape", [outputs[reg_key][0], g.const([1, n, 4, BINS], f"bins_shape_{stride}", np.int64)],
                   f"reg_{stride}")
        expect = g.op("MatMul", [g.op("Softmax", [reg], f"soft_{stride}", axis=3), bins], f"expect_{stride}")
        dist = g.op("Mul", [g.op("Reshape", [expect, g.const([1, n, 4], f"dist_shape_{stride}", np.int64)],
                                 f"dist_cells_{stride}"), g.const(stride / SIDE, f"stride_{stride}")], f"dist_{stride}")
        c = np.tile(centres(stride) / SIDE, (1, 2))[None].astype(np.float32)
        sign = np.array([-1, -1, 1, 1], np.float32)
        boxes.append(g.op("Add", [g.const(c, f"centres_{stride}"),
                                  g.op("Mul", [dist, g.const(sign, f"sign_{stride}")], f"signed_{stride}")],
                          f"boxes_{stride}"))
    all_boxes = g.op("Concat", boxes, "all_boxes", axis=1)                                  # 1 x 3549 x 4
    all_scores = g.op("Concat", scores, "all_scores", axis=1)                               # 1 x 3549 x 1
    row = g.op("Reshape", [all_scores, g.const([1, 1, -1], "score_row_shape", np.int64)], "score_row")
    selected = g.op("NonMaxSuppression", [all_boxes, row, g.const([MAX_PEOPLE], "max_people", np.int64),
                                          g.const([IOU_THRESHOLD], "iou"), g.const([score_threshold], "score_min")],
                    "selected", center_point_box=0)
    index = g.op("Gather", [selected, g.const(2, "column2", np.int64)], "index", axis=1)
    flat_boxes = g.op("Reshape", [all_boxes, g.const([-1, 4], "boxes_shape", np.int64)], "flat_boxes")
    flat_scores = g.op("Reshape", [all_scores, g.const([-1, 1], "scores_shape", np.int64)], "flat_scores")
    g.op("Concat", [g.op("Gather", [flat_boxes, index], "picked_boxes", axis=0),
                    g.op("Gather", [flat_scores, index], "picked_scores", axis=0)], "people", exact=True, axis=1)
    converted = g.model([("image", [1, 3, SIDE, SIDE])], [("people", ["people", 5])],
                        "NanoDet-g (COCO) with person decoding and non-maximum suppression")

    want = decode_reference({k: v for k, (_, v) in outputs.items()}, outputs, score_threshold)
    return converted, want


def decode_reference(values, outputs, score_threshold):
    """The rows the adapted graph must return, decoded cell by cell from the body's outputs."""
    candidates = []
    for stride, (score_key, reg_key) in zip(STRIDES, _levels(outputs)):
        s, r = values[score_key][0], values[reg_key][0]
        for i, (cx, cy) in enumerate(centres(stride)):
            score = float(s[i, 0]) if s[i, 0] > s[i, ANIMALS[0]:ANIMALS[1]].max() else 0.0
            if score <= score_threshold:
                continue
            d = []
            for side in range(4):
                logits = r[i, side * BINS:(side + 1) * BINS]
                p = np.exp(logits - logits.max())
                d.append(float((p / p.sum()) @ np.arange(BINS)) * stride)
            box = ((cx - d[0]) / SIDE, (cy - d[1]) / SIDE, (cx + d[2]) / SIDE, (cy + d[3]) / SIDE)
            candidates.append((score, len(candidates), box))
    return ref.non_max_suppression(candidates, MAX_PEOPLE, IOU_THRESHOLD)
