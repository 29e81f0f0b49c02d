#!/usr/bin/python3
"""Converts the published models Quillmarrow installs to ONNX files that meet
docs/models.md's contract, and checks each one.

  convert.py super-resolution  <tfjs layers model.json>  <out.onnx>
  convert.py segmentation      <tfjs graph model.json>   <out.onnx>
  convert.py face-detection    <BlazeFace 256 .onnx>     <out.onnx>
  convert.py person-detection  <NanoDet tfjs graph model.json> <out.onnx>
  convert.py isnet             <background-removal-data package folder> <out.onnx>

Every converted graph is evaluated on a fixed input (onnx_numpy.py) and compared
with a reference forward pass of the same weights (nn_reference.py); a difference
above 1e-4 fails the conversion and writes nothing. (The ISNet adapter only
prepends an offset and drops side outputs: its weights are not converted, and a
NumPy run at 1024 x 1024 would take minutes, so it is checked by the ONNX checker
and its chunks by their digests.) A manifest <out>.json is
written beside the model where the contract needs one. Needs only NumPy and the
onnx package."""
import json
import os
import sys

import numpy as np
import onnx

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import face_detection  # noqa: E402
import person_detection  # noqa: E402
import isnet  # noqa: E402
import graph_model  # noqa: E402
import layers_model  # noqa: E402
import onnx_numpy  # noqa: E402
import tfjs  # noqa: E402

TOLERANCE = 1e-4


def check_input(height, width, seed=7):
    """A fixed picture: smooth gradients with texture, RGB 0...1, 1 x 3 x H x W."""
    rng = np.random.default_rng(seed)
    yy, xx = np.mgrid[0:height, 0:width] / max(height, width)
    base = np.stack([xx, yy, 0.5 + 0.5 * np.sin(6 * (xx + yy))])
    return np.clip(0.8 * base + 0.2 * rng.random((3, height, width)), 0, 1)[None].astype(np.float32)


def compare(what, got, want):
    got, want = np.asarray(got, np.float64), np.asarray(want, np.float64)
    if got.shape != want.shape:
        raise SystemExit(f"convert: {what}: converted output {got.shape}, reference {want.shape}")
    worst = float(np.max(np.abs(got - want))) if got.size else 0.0
    if not worst <= TOLERANCE:
        raise SystemExit(f"convert: {what}: converted output differs from the reference by {worst:.3g}")
    return worst


def super_resolution(source, check_side=12):
    model, weights = tfjs.load(source)
    converted, channels = layers_model.convert(model, weights)
    x = check_input(check_side, check_side + 4)
    want = layers_model.reference(model, weights, x.transpose(0, 2, 3, 1)).transpose(0, 3, 1, 2)
    got = onnx_numpy.run(converted, {"image": x})["output"]
    if channels != 3:
        raise SystemExit(f"convert: {source}: {channels} output channels, not RGB")
    manifest = {"inputs": {"image": {"kind": "image", "range": "unit", "channelOrder": "RGB"}},
                "outputs": {"output": {"range": "unit"}}}
    return converted, manifest, compare(source, got, want)


def segmentation(source):
    model, weights = tfjs.load(source)
    sig = next(iter(model["signature"]["inputs"].values()))
    dims = [int(d["size"]) for d in sig["tensorShape"]["dim"]]
    if len(dims) != 4 or dims[0] != 1 or dims[3] != 3:
        raise SystemExit(f"convert: {source}: input {dims} is not one RGB picture")
    x = check_input(dims[1], dims[2])
    converted, want = graph_model.convert(model, weights, x.transpose(0, 2, 3, 1), "mask")
    got = onnx_numpy.run(converted, {"image": x})["mask"]
    manifest = {"inputs": {"image": {"kind": "image", "range": "unit", "channelOrder": "RGB"}},
                "outputs": {"mask": {"kind": "multiArray", "range": "unit"}}}
    return converted, manifest, compare(source, got, want.transpose(0, 3, 1, 2))


def face_detection_model(source):
    raw = onnx.load(source)
    x = check_input(face_detection.SIDE, face_detection.SIDE)
    # Every anchor through the suppression, so that decoding and ordering are compared, not only an empty list.
    loose = face_detection.adapt(raw, score_threshold=0.0)
    worst = compare(source, onnx_numpy.run(loose, {"image": x})["faces"], face_detection.reference(raw, x, 0.0))
    converted = face_detection.adapt(raw)
    manifest = {"inputs": {"image": {"kind": "image", "range": "unit", "channelOrder": "RGB"}}}
    return converted, manifest, worst


def person_detection_model(source):
    model, weights = tfjs.load(source)
    x = check_input(person_detection.SIDE, person_detection.SIDE)
    # Every cell through the suppression, so that decoding and ordering are compared, not only an empty list.
    loose, want = person_detection.convert(model, weights, x, score_threshold=0.0)
    worst = compare(source, onnx_numpy.run(loose, {"image": x})["people"], want)
    converted, _ = person_detection.convert(model, weights, x)
    manifest = {"inputs": {"image": {"kind": "image", "range": "unit", "channelOrder": "RGB"}}}
    return converted, manifest, worst


def isnet_model(package_dir):
    model = isnet.adapt(onnx.load_from_string(isnet.join_chunks(package_dir)))
    manifest = {"inputs": {"image": {"kind": "image", "range": "unit", "channelOrder": "RGB"}},
                "outputs": {"mask": {"kind": "multiArray", "range": "unit"}}}
    return model, manifest, None


KINDS = {"isnet": isnet_model, "super-resolution": super_resolution, "segmentation": segmentation, "face-detection": face_detection_model,
         "person-detection": person_detection_model}


def main(argv):
    if len(argv) != 4 or argv[1] not in KINDS:
        raise SystemExit(__doc__)
    kind, source, out = argv[1:]
    converted, manifest, worst = KINDS[kind](source)
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    tmp = out + ".partial"
    onnx.save(converted, tmp)
    onnx.checker.check_model(tmp)
    manifest_path = os.path.splitext(out)[0] + ".json"
    with open(manifest_path + ".partial", "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=2)
        f.write("\n")
    os.replace(manifest_path + ".partial", manifest_path)
    os.replace(tmp, out)
    if worst is None:
        print(f"convert: {os.path.basename(out)}: adapted, chunks and graph checked")
    else:
        print(f"convert: {os.path.basename(out)}: largest difference from the reference {worst:.2g}")


if __name__ == "__main__":
    main(sys.argv)
