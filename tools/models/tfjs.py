"""Reading TensorFlow.js models: model.json and its weight shards, float16 and
uint8 quantised weights made float32 again."""
import json
import os

import numpy as np

_DTYPES = {"float32": np.float32, "int32": np.int32, "float16": np.float16, "uint8": np.uint8,
           "uint16": np.uint16, "bool": np.bool_}


def load(model_json):
    """Returns (the parsed model.json, {weight name: ndarray})."""
    with open(model_json, encoding="utf-8") as f:
        model = json.load(f)
    folder = os.path.dirname(model_json)
    weights = {}
    for group in model["weightsManifest"]:
        data = b""
        for p in group["paths"]:
            with open(os.path.join(folder, p), "rb") as f:
                data += f.read()
        offset = 0
        for w in group["weights"]:
            shape = [int(s) for s in w["shape"]]
            count = int(np.prod(shape)) if shape else 1
            q = w.get("quantization")
            stored = _DTYPES[q["dtype"] if q else w["dtype"]]
            size = count * np.dtype(stored).itemsize
            raw = np.frombuffer(data, stored, count, offset)
            offset += size
            if q and q["dtype"] == "float16":
                value = raw.astype(np.float32)
            elif q:  # affine quantisation
                value = raw.astype(np.float32) * q["scale"] + q.get("min", 0.0)
            else:
                value = raw.copy()
            weights[w["name"]] = value.reshape(shape).astype(_DTYPES[w["dtype"]])
        if offset != len(data):
            raise ValueError(f"{model_json}: the weight shards hold {len(data)} bytes, the manifest {offset}")
    return model, weights
