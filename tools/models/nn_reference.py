"""Reference forward-pass operations in NumPy, channels last (N, H, W, C), with
TensorFlow's semantics (its "SAME" padding, depth_to_space, half-pixel bilinear
resizing). The converters check every ONNX graph they write against forward
passes built from these, so they are written independently of the ONNX side
(onnx_numpy.py): TensorFlow's rules here, ONNX's explicit attributes there."""
import numpy as np


def same_padding(size, kernel, stride, dilation=1):
    """TensorFlow's "SAME": output ceil(size / stride), the extra row at the end."""
    out = -(-size // stride)
    total = max((out - 1) * stride + (kernel - 1) * dilation + 1 - size, 0)
    return total // 2, total - total // 2


def _pad_nhwc(x, kh, kw, stride, padding, dilation=(1, 1)):
    if padding == "VALID":
        return x
    top, bottom = same_padding(x.shape[1], kh, stride[0], dilation[0])
    left, right = same_padding(x.shape[2], kw, stride[1], dilation[1])
    return np.pad(x, ((0, 0), (top, bottom), (left, right), (0, 0)))


def _windows(x, kh, kw, stride, dilation):
    """(N, OH, OW, kh, kw, C) views of x's receptive fields."""
    n, h, w, c = x.shape
    eh, ew = (kh - 1) * dilation[0] + 1, (kw - 1) * dilation[1] + 1
    oh, ow = (h - eh) // stride[0] + 1, (w - ew) // stride[1] + 1
    s = x.strides
    return np.lib.stride_tricks.as_strided(
        x, (n, oh, ow, kh, kw, c),
        (s[0], s[1] * stride[0], s[2] * stride[1], s[1] * dilation[0], s[2] * dilation[1], s[3]),
        writeable=False)


def conv2d(x, kernel, bias=None, stride=(1, 1), padding="SAME", dilation=(1, 1)):
    """kernel (kh, kw, in, out), as Keras and TensorFlow store it."""
    kh, kw = kernel.shape[:2]
    x = _pad_nhwc(np.ascontiguousarray(x, np.float64), kh, kw, stride, padding, dilation)
    y = np.tensordot(_windows(x, kh, kw, stride, dilation), kernel.astype(np.float64), axes=([3, 4, 5], [0, 1, 2]))
    return y if bias is None else y + bias


def depthwise_conv2d(x, kernel, stride=(1, 1), padding="SAME", dilation=(1, 1)):
    """kernel (kh, kw, in, multiplier); output channel c * multiplier + m."""
    kh, kw, cin, mult = kernel.shape
    x = _pad_nhwc(np.ascontiguousarray(x, np.float64), kh, kw, stride, padding, dilation)
    win = _windows(x, kh, kw, stride, dilation)
    y = np.einsum("nhwijc,ijcm->nhwcm", win, kernel.astype(np.float64))
    return y.reshape(y.shape[0], y.shape[1], y.shape[2], cin * mult)


def avg_pool(x, ksize, stride, padding="VALID"):
    """TensorFlow's average: padded cells are not counted."""
    ones = np.ones_like(x[..., :1])
    xs = _pad_nhwc(np.asarray(x, np.float64), ksize[0], ksize[1], stride, padding)
    os = _pad_nhwc(ones.astype(np.float64), ksize[0], ksize[1], stride, padding)
    total = _windows(np.ascontiguousarray(xs), ksize[0], ksize[1], stride, (1, 1)).sum(axis=(3, 4))
    count = _windows(np.ascontiguousarray(os), ksize[0], ksize[1], stride, (1, 1)).sum(axis=(3, 4))
    return total / count


def max_pool(x, ksize, stride, padding="VALID"):
    xs = _pad_nhwc(np.asarray(x, np.float64), ksize[0], ksize[1], stride, padding) if padding == "VALID" else None
    if xs is None:
        top, bottom = same_padding(x.shape[1], ksize[0], stride[0])
        left, right = same_padding(x.shape[2], ksize[1], stride[1])
        xs = np.pad(np.asarray(x, np.float64), ((0, 0), (top, bottom), (left, right), (0, 0)), constant_values=-np.inf)
    return _windows(np.ascontiguousarray(xs), ksize[0], ksize[1], stride, (1, 1)).max(axis=(3, 4))


def conv2d_transpose(x, kernel, output_shape, stride, padding="SAME"):
    """TensorFlow's Conv2DBackpropInput: kernel (kh, kw, out, in), output_shape NHWC."""
    n, h, w, cin = x.shape
    kh, kw, cout, _ = kernel.shape
    oh, ow = output_shape[1], output_shape[2]
    if padding == "SAME":
        top, _ = same_padding(oh, kh, stride[0])
        left, _ = same_padding(ow, kw, stride[1])
    else:
        top = left = 0
    full = np.zeros((n, (h - 1) * stride[0] + kh, (w - 1) * stride[1] + kw, cout))
    for i in range(kh):
        for j in range(kw):
            contrib = np.tensordot(np.asarray(x, np.float64), kernel[i, j].astype(np.float64), axes=([3], [1]))
            full[:, i:i + (h - 1) * stride[0] + 1:stride[0], j:j + (w - 1) * stride[1] + 1:stride[1], :] += contrib
    return full[:, top:top + oh, left:left + ow, :]


def depth_to_space(x, block):
    """out[h*b+i, w*b+j, c] = in[h, w, (i*b+j)*C + c]."""
    n, h, w, c = x.shape
    oc = c // (block * block)
    y = x.reshape(n, h, w, block, block, oc).transpose(0, 1, 3, 2, 4, 5)
    return y.reshape(n, h * block, w * block, oc)


def resize_bilinear(x, size, half_pixel_centers=True, align_corners=False):
    n, h, w, c = x.shape
    oh, ow = size

    def source(out_size, in_size):
        o = np.arange(out_size, dtype=np.float64)
        if align_corners and out_size > 1:
            s = o * (in_size - 1) / (out_size - 1)
        elif half_pixel_centers:
            s = (o + 0.5) * in_size / out_size - 0.5
        else:
            s = o * in_size / out_size
        lo = np.floor(s)
        frac = s - lo
        lo_i = np.clip(lo.astype(int), 0, in_size - 1)
        hi_i = np.clip(lo.astype(int) + 1, 0, in_size - 1)
        return lo_i, hi_i, frac

    y0, y1, fy = source(oh, h)
    x0, x1, fx = source(ow, w)
    x = np.asarray(x, np.float64)
    top = x[:, y0][:, :, x0] * (1 - fx)[None, None, :, None] + x[:, y0][:, :, x1] * fx[None, None, :, None]
    bot = x[:, y1][:, :, x0] * (1 - fx)[None, None, :, None] + x[:, y1][:, :, x1] * fx[None, None, :, None]
    return top * (1 - fy)[None, :, None, None] + bot * fy[None, :, None, None]


def sigmoid(x):
    return 1 / (1 + np.exp(-x))


def non_max_suppression(candidates, limit, iou_threshold):
    """ONNX's NonMaxSuppression on (score, order, (x0, y0, x1, y1)) candidates, corners normalised:
    the best first (ties by order), each kept unless it overlaps a kept box by more than the threshold.
    Returns an (n, 5) array of x0, y0, x1, y1, score."""
    def iou(a, b):
        inter = max(0.0, min(a[2], b[2]) - max(a[0], b[0])) * max(0.0, min(a[3], b[3]) - max(a[1], b[1]))
        union = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter
        return inter / union if union > 0 else 0.0

    kept = []
    for score, _, box in sorted(candidates, key=lambda c: (-c[0], c[1])):
        if len(kept) < limit and all(iou(box, k[:4]) <= iou_threshold for k in kept):
            kept.append(tuple(box) + (score,))
    return np.array(kept, np.float64).reshape(-1, 5)
