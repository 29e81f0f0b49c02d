"""A small builder of ONNX graphs: nodes, float32 initialisers and unique names."""
import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17


class Graph:
    def __init__(self, reserved=("image",)):
        """`reserved`: names kept for the graph's inputs and outputs (op(..., exact=True))."""
        self.nodes, self.initializers, self._names = [], [], set(reserved)
        self._reserved = set(reserved)

    def name(self, hint):
        base = "".join(ch if ch.isalnum() or ch in "_./" else "_" for ch in hint) or "t"
        name, i = base, 1
        while name in self._names:
            i += 1
            name = f"{base}_{i}"
        self._names.add(name)
        return name

    def const(self, value, hint="const", dtype=np.float32):
        name = self.name(hint)
        self.initializers.append(numpy_helper.from_array(np.asarray(value, dtype), name))
        return name

    def op(self, op_type, inputs, hint=None, exact=False, **attrs):
        """exact: the output is named `hint`, one of the reserved names."""
        if exact and hint not in self._reserved:
            raise ValueError(f"{hint} is not a reserved name")
        out = hint if exact else self.name(hint or op_type)
        self.nodes.append(helper.make_node(op_type, list(inputs), [out], name=out, **attrs))
        return out

    def model(self, inputs, outputs, doc):
        """inputs/outputs: [(name, shape)], float32; a dimension may be a string (free)."""
        graph = helper.make_graph(
            self.nodes, "model",
            [helper.make_tensor_value_info(n, TensorProto.FLOAT, s) for n, s in inputs],
            [helper.make_tensor_value_info(n, TensorProto.FLOAT, s) for n, s in outputs],
            self.initializers)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                                  producer_name="quillmarrow-convert", doc_string=doc)
        model.ir_version = 8
        onnx.checker.check_model(model)
        return model
