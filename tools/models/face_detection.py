"""The face-detection adapter around MediaPipe's BlazeFace (the 256 x 256 "back"
model, converted to ONNX with raw anchor outputs).

The adapted graph takes `image` 1 x 3 x 256 x 256 (RGB 0...1, row 0 at the top) and
returns `faces` K x 5, rows x0, y0, x1, y1, score with the corners normalised to
the picture (origin top left) and the score a probability, strongest first after
non-maximum suppression. Inside the graph:
- input: x * 2 - 1, channels last (the network was trained on -1...1);
- 896 anchors: a 16 x 16 grid of 2 anchors (stride 16), then an 8 x 8 grid of 6
  (stride 32), anchor (column + 0.5, row + 0.5) / grid, in row-major cell order;
- boxes: centre = anchor + (dx, dy) / 256, size = (w, h) / 256 (the key points
  are not used);
- scores: sigmoid of the raw logits;
- NonMaxSuppression: IoU above 0.3 suppressed, scores of 0.5 or less dropped,
  at most 100 faces."""
import numpy as np
import onnx
from onnx import helper, numpy_helper

import nn_reference as ref
import onnx_numpy

SIDE = 256
GRIDS = ((16, 2), (8, 6))
IOU_THRESHOLD = 0.3
SCORE_THRESHOLD = 0.5
MAX_FACES = 100
SCORE_OUTPUTS = ("Identity:0", "Identity_1:0")
BOX_OUTPUTS = ("Identity_2:0", "Identity_3:0")


def anchors():
    rows = []
    for cells, per_cell in GRIDS:
        for y in range(cells):
            for x in range(cells):
                rows += [((x + 0.5) / cells, (y + 0.5) / cells)] * per_cell
    return np.array(rows, np.float32)


def _check_source(model):
    g = model.graph
    names = [o.name for o in g.output]
    if sorted(names) != sorted(SCORE_OUTPUTS + BOX_OUTPUTS) or len(g.input) != 1:
        raise ValueError(f"not the expected BlazeFace graph (outputs {names})")
    dims = [d.dim_value for d in g.input[0].type.tensor_type.shape.dim]
    if dims != [1, SIDE, SIDE, 3]:
        raise ValueError(f"not the expected BlazeFace input (shape {dims})")


def adapt(source, score_threshold=SCORE_THRESHOLD):
    """Returns the adapted model (a new ModelProto)."""
    _check_source(source)
    m = onnx.ModelProto()
    m.CopyFrom(source)
    g = m.graph
    raw_input = g.input[0].name
    del g.input[:]
    del g.output[:]
    nodes, inits = [], []

    def const(name, value, dtype=np.float32):
        inits.append(numpy_helper.from_array(np.asarray(value, dtype), name))
        return name

    def node(op, ins, out, **attrs):
        nodes.append(helper.make_node(op, ins, [out], name="adapter/" + out, **attrs))
        return out

    pre = [helper.make_node("Mul", ["image", "adapter/two"], ["adapter/scaled"], name="adapter/scaled"),
           helper.make_node("Sub", ["adapter/scaled", "adapter/one"], ["adapter/centred"], name="adapter/centred"),
           helper.make_node("Transpose", ["adapter/centred"], [raw_input], name="adapter/nhwc", perm=[0, 2, 3, 1])]
    const("adapter/two", 2.0)
    const("adapter/one", 1.0)
    logits = node("Concat", list(SCORE_OUTPUTS), "adapter/logits", axis=1)                  # 1 x 896 x 1
    raw = node("Concat", list(BOX_OUTPUTS), "adapter/raw_boxes", axis=1)                  # 1 x 896 x 16
    const("adapter/axis2", [2], np.int64)
    const("adapter/size_starts", [2], np.int64)
    const("adapter/size_ends", [4], np.int64)
    const("adapter/xy_start", [0], np.int64)
    const("adapter/xy_end", [2], np.int64)
    xy = node("Slice", [raw, "adapter/xy_start", "adapter/xy_end", "adapter/axis2"], "adapter/xy")
    wh = node("Slice", [raw, "adapter/size_starts", "adapter/size_ends", "adapter/axis2"], "adapter/wh")
    const("adapter/anchors", anchors()[None])
    const("adapter/inv_side", 1.0 / SIDE)
    const("adapter/inv_double_side", 0.5 / SIDE)
    centre = node("Add", ["adapter/anchors", node("Mul", [xy, "adapter/inv_side"], "adapter/xy_scaled")], "adapter/centre")
    half = node("Mul", [wh, "adapter/inv_double_side"], "adapter/half")
    lo = node("Sub", [centre, half], "adapter/lo")
    hi = node("Add", [centre, half], "adapter/hi")
    boxes = node("Concat", [lo, hi], "adapter/boxes", axis=2)                                    # 1 x 896 x 4
    const("adapter/scores_shape", [1, 1, -1], np.int64)
    scores = node("Sigmoid", [node("Reshape", [logits, "adapter/scores_shape"], "adapter/logits_row")], "adapter/scores")
    const("adapter/max_faces", [MAX_FACES], np.int64)
    const("adapter/iou", [IOU_THRESHOLD])
    const("adapter/score_threshold", [score_threshold])
    selected = node("NonMaxSuppression", [boxes, scores, "adapter/max_faces", "adapter/iou", "adapter/score_threshold"],
                    "adapter/selected", center_point_box=0)
    const("adapter/column2", 2, np.int64)
    index = node("Gather", [selected, "adapter/column2"], "adapter/index", axis=1)
    const("adapter/boxes_shape", [-1, 4], np.int64)
    const("adapter/score_col_shape", [-1, 1], np.int64)
    flat_boxes = node("Reshape", [boxes, "adapter/boxes_shape"], "adapter/flat_boxes")
    flat_scores = node("Reshape", [scores, "adapter/score_col_shape"], "adapter/flat_scores")
    picked_boxes = node("Gather", [flat_boxes, index], "adapter/picked_boxes", axis=0)
    picked_scores = node("Gather", [flat_scores, index], "adapter/picked_scores", axis=0)
    node("Concat", [picked_boxes, picked_scores], "faces", axis=1)

    body = list(g.node)
    del g.node[:]
    g.node.extend(pre + body + nodes)
    g.initializer.extend(inits)
    g.input.append(helper.make_tensor_value_info("image", onnx.TensorProto.FLOAT, [1, 3, SIDE, SIDE]))
    g.output.append(helper.make_tensor_value_info("faces", onnx.TensorProto.FLOAT, ["faces", 5]))
    m.doc_string = "MediaPipe BlazeFace with anchor decoding and non-maximum suppression"
    onnx.checker.check_model(m)
    return m


def reference(source, image_nchw, score_threshold=SCORE_THRESHOLD):
    """The rows the adapted graph must return, decoded anchor by anchor from the
    source graph's raw outputs."""
    x = np.transpose(np.asarray(image_nchw, np.float64) * 2 - 1, (0, 2, 3, 1))
    out = onnx_numpy.run(source, {source.graph.input[0].name: x})
    logits = np.concatenate([out[n][0, :, 0] for n in SCORE_OUTPUTS])
    raw = np.concatenate([out[n][0] for n in BOX_OUTPUTS])
    candidates = []
    for i, (ax, ay) in enumerate(anchors()):
        cx, cy = ax + raw[i, 0] / SIDE, ay + raw[i, 1] / SIDE
        w, h = raw[i, 2] / SIDE, raw[i, 3] / SIDE
        score = float(ref.sigmoid(logits[i]))
        if score > score_threshold:
            candidates.append((score, i, (cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2)))
    return ref.non_max_suppression(candidates, MAX_FACES, IOU_THRESHOLD)
