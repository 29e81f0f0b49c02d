"""The subject-segmentation adapter around ISNet as @imgly/background-removal-data
packages it: the "medium" model (float16 weights, float32 input and outputs,
1 x 3 x 1024 x 1024) split into chunks named by their SHA-256, listed in
dist/resources.json.

The adapted graph takes `image` (RGB 0...1), feeds the network image - 0.5 (the
offset the package's own pipeline applies) and returns only its first output, the
sigmoid mask, as `mask` 1 x 1 x 1024 x 1024; the side outputs and the nodes only
they need are removed. The weights are not touched."""
import hashlib
import json
import os

import onnx
from onnx import helper, numpy_helper

import numpy as np

RESOURCE = "/models/medium"


def join_chunks(package_dir):
    """The model's bytes, each chunk checked against its name and the whole against the listed size."""
    dist = os.path.join(package_dir, "dist")
    with open(os.path.join(dist, "resources.json"), encoding="utf-8") as f:
        entry = json.load(f)[RESOURCE]
    data = bytearray()
    for chunk in entry["chunks"]:
        name = chunk["hash"]
        if len(name) != 64 or any(c not in "0123456789abcdef" for c in name):
            raise ValueError(f"unexpected chunk name {name!r}")
        with open(os.path.join(dist, name), "rb") as f:
            blob = f.read()
        if hashlib.sha256(blob).hexdigest() != name:
            raise ValueError(f"chunk {name} does not match its digest")
        start, end = chunk["offsets"]
        if start != len(data) or end - start != len(blob):
            raise ValueError(f"chunk {name} is not where resources.json puts it")
        data += blob
    if len(data) != entry["size"]:
        raise ValueError(f"the model has {len(data)} bytes, resources.json says {entry['size']}")
    return bytes(data)


def _sorted(nodes, available):
    """The nodes in an order where each comes after the producers of its inputs (the
    package's graph has its input cast last)."""
    available, done, pending = set(available), [], list(nodes)
    while pending:
        ready = [n for n in pending if all(not i or i in available for i in n.input)]
        if not ready:
            raise ValueError("the graph has a cycle or an input nothing produces")
        for n in ready:
            available.update(n.output)
        done += ready
        ready_ids = {id(n) for n in ready}
        pending = [n for n in pending if id(n) not in ready_ids]
    return done


def adapt(model):
    g = model.graph
    if len(g.input) != 1 or [d.dim_value for d in g.input[0].type.tensor_type.shape.dim] != [1, 3, 1024, 1024]:
        raise ValueError("not the expected ISNet input")
    raw_input, first = g.input[0].name, g.output[0]
    # Keep the nodes the first output needs.
    producer = {o: n for n in g.node for o in n.output}
    needed, stack = set(), [first.name]
    while stack:
        t = stack.pop()
        n = producer.get(t)
        if n is None or id(n) in needed:
            continue
        needed.add(id(n))
        stack.extend(i for i in n.input if i)
    body = _sorted([n for n in g.node if id(n) in needed], {raw_input} | {t.name for t in g.initializer})
    used = {i for n in body for i in n.input}
    inits = [t for t in g.initializer if t.name in used]
    pre = [helper.make_node("Sub", ["image", "adapter/offset"], [raw_input], name="adapter/offset")]
    post = [helper.make_node("Identity", [first.name], ["mask"], name="adapter/mask")]
    out = helper.make_model(
        helper.make_graph(pre + body + post, "isnet",
                          [helper.make_tensor_value_info("image", onnx.TensorProto.FLOAT, [1, 3, 1024, 1024])],
                          [helper.make_tensor_value_info("mask", onnx.TensorProto.FLOAT, [1, 1, 1024, 1024])],
                          inits + [numpy_helper.from_array(np.array(0.5, np.float32), "adapter/offset")]),
        opset_imports=model.opset_import)
    out.ir_version = model.ir_version
    onnx.checker.check_model(out)
    return out
