#!/usr/bin/python3
"""The model converter (tools/models): conversions of small TensorFlow.js models
through its command line, its check catching a wrong conversion, the weights
files it refuses, and the face-detection adapter's rows worked out by hand.
(tests/Platform/ML/ConvertedModelTest.cpp runs the same kind of graphs in ONNX
Runtime.)"""
import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools", "models")
sys.path[:0] = [os.path.join(HERE, "..", "fixtures", "models"), TOOLS]
sys.dont_write_bytecode = True

import numpy as np  # noqa: E402
import onnx  # noqa: E402

import convert  # noqa: E402
import face_detection  # noqa: E402
import layers_model  # noqa: E402
import onnx_numpy  # noqa: E402
import person_detection  # noqa: E402
import tfjs  # noqa: E402
import tiny_tfjs  # noqa: E402


class ConverterTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def run_cli(self, kind, source, out):
        return subprocess.run([sys.executable, os.path.join(TOOLS, "convert.py"), kind, source, out],
                              capture_output=True, text=True, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))

    def test_command_line_writes_checked_models_and_manifests(self):
        cases = [("super-resolution", tiny_tfjs.layers_model(os.path.join(self.dir, "l")), "image", "output",
                  (1, 3, 6, 9), (1, 3, 24, 36)),
                 ("segmentation", tiny_tfjs.graph_model(os.path.join(self.dir, "g")), "image", "mask",
                  (1, 3, 32, 32), (1, 1, 32, 32))]
        for kind, source, input_name, output_name, in_shape, out_shape in cases:
            with self.subTest(kind):
                out = os.path.join(self.dir, kind, "Model.onnx")
                done = self.run_cli(kind, source, out)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("largest difference from the reference", done.stdout)
                model = onnx.load(out)
                onnx.checker.check_model(model)
                self.assertEqual([i.name for i in model.graph.input], [input_name])
                self.assertEqual([o.name for o in model.graph.output], [output_name])
                with open(os.path.join(self.dir, kind, "Model.json"), encoding="utf-8") as f:
                    manifest = json.load(f)
                self.assertEqual(manifest["inputs"][input_name]["range"], "unit")
                # Any input size the graph allows: a flexible super-resolution graph at another size.
                x = np.random.default_rng(1).random(in_shape)
                self.assertEqual(onnx_numpy.run(model, {input_name: x})[output_name].shape, out_shape)
                self.assertEqual(sorted(os.listdir(os.path.join(self.dir, kind))), ["Model.json", "Model.onnx"])

    def test_a_wrong_conversion_fails_the_check(self):
        # A classic slip: kernels laid out with height and width swapped. Only the comparison with the
        # reference forward pass can tell.
        source = tiny_tfjs.layers_model(os.path.join(self.dir, "l"))
        const = layers_model.Graph.const

        def swapped(graph, value, hint="const", dtype=np.float32):
            value = np.asarray(value)
            if hint.endswith("/kernel") and value.ndim == 4:
                value = value.transpose(0, 1, 3, 2)
            return const(graph, value, hint, dtype)

        layers_model.Graph.const = swapped
        try:
            with self.assertRaises(SystemExit) as caught:
                convert.super_resolution(source)
            self.assertIn("differs from the reference", str(caught.exception))
        finally:
            layers_model.Graph.const = const

    def test_weights_that_do_not_match_the_manifest_are_refused(self):
        source = tiny_tfjs.layers_model(os.path.join(self.dir, "l"))
        shard = os.path.join(self.dir, "l", "group1-shard1of1.bin")
        with open(shard, "ab") as f:
            f.write(b"\0" * 8)
        out = os.path.join(self.dir, "out", "Model.onnx")
        done = self.run_cli("super-resolution", source, out)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("the manifest", done.stderr)
        self.assertFalse(os.path.exists(out))

    def test_face_adapter_rows_worked_out_by_hand(self):
        # Anchor 17: cell (8, 0) of the 16 x 16 grid, centre (8.5 / 16, 0.5 / 16), moved by (4, 8) / 256,
        # 40 x 48 input pixels. Anchor 18 overlaps it and scores less; anchor 600 is cell (6, 1) of the
        # 8 x 8 grid; anchor 700 scores under one half.
        faces = [(17, 3.0, 4.0, 8.0, 40.0, 48.0), (18, 1.0, 6.0, 8.0, 40.0, 48.0),
                 (600, 2.0, 0.0, 0.0, 64.0, 64.0), (700, -1.0, 0.0, 0.0, 30.0, 30.0)]
        source = onnx.load(tiny_tfjs.blazeface_like(os.path.join(self.dir, "bf.onnx"), faces))
        adapted = face_detection.adapt(source)
        rows = onnx_numpy.run(adapted, {"image": np.zeros((1, 3, 256, 256))})["faces"]
        sig = lambda v: 1 / (1 + math.exp(-v))
        want = [[0.46875, -0.03125, 0.625, 0.15625, sig(3)], [0.6875, 0.0625, 0.9375, 0.3125, sig(2)]]
        np.testing.assert_allclose(rows, want, atol=1e-6)
        self.assertEqual(len(face_detection.anchors()), 896)

    def test_person_detector_converts_and_gives_way_to_an_animal(self):
        # The NanoDet-shaped graph through the command line: checked against the reference, `people` rows.
        source = tiny_tfjs.nanodet_like(os.path.join(self.dir, "n"), person_logit=-6.0)
        out = os.path.join(self.dir, "out", "PersonDetection.onnx")
        done = self.run_cli("person-detection", source, out)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("largest difference from the reference", done.stdout)
        model = onnx.load(out)
        self.assertEqual([o.name for o in model.graph.output], ["people"])
        x = convert.check_input(416, 416)
        rows = onnx_numpy.run(model, {"image": x})["people"]
        self.assertEqual(rows.shape, (4, 5))
        self.assertTrue(np.all(np.diff(rows[:, 4]) <= 0))  # strongest first
        # The same cells with the dog class above the person class: nobody.
        model, weights = tfjs.load(tiny_tfjs.nanodet_like(os.path.join(self.dir, "d"), person_logit=-6.0, dog_logit=30.0))
        converted, want = person_detection.convert(model, weights, x)
        self.assertEqual(want.shape, (0, 5))
        self.assertEqual(onnx_numpy.run(converted, {"image": x})["people"].shape, (0, 5))

    def test_a_graph_other_than_blazeface_is_refused(self):
        source = onnx.load(tiny_tfjs.blazeface_like(os.path.join(self.dir, "bf.onnx"), []))
        source.graph.output.pop()
        with self.assertRaises(ValueError):
            face_detection.adapt(source)


if __name__ == "__main__":
    unittest.main()
