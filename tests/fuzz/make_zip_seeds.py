#!/usr/bin/python3
"""Writes the seed archives of the zip_archive fuzz target into seeds/zip_archive/.
Run by hand when the seeds should change: /usr/bin/python3 tests/fuzz/make_zip_seeds.py"""
import io
import os
import stat
import zipfile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "zip_archive")


def make(name, entries, stored=False):
    buf = io.BytesIO()
    method = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
    with zipfile.ZipFile(buf, "w", method) as z:
        for entry_name, data, mode in entries:
            info = zipfile.ZipInfo(entry_name)
            info.create_system = 3  # Unix: the mode below is read
            info.external_attr = mode << 16
            info.compress_type = method
            z.writestr(info, data)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(buf.getvalue())
    return buf.getvalue()


def main():
    os.makedirs(HERE, exist_ok=True)
    cube = b"LUT_3D_SIZE 2\n" + b"0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n"
    regular = stat.S_IFREG | 0o644
    good = make("pack.zip", [("Film-Luts-main/luts/", b"", stat.S_IFDIR | 0o755),
                             ("Film-Luts-main/luts/bw/A.cube", cube, regular),
                             ("luts/print/B_+.cube", cube, regular)])
    make("dot-dot.zip", [("../x", b"evil", regular)])
    make("symlink.zip", [("luts/bw/A.cube", b"/etc/passwd", stat.S_IFLNK | 0o777)])
    make("stored.zip", [("a/b/c.txt", b"stored bytes", regular)], stored=True)
    with open(os.path.join(HERE, "truncated.zip"), "wb") as f:
        f.write(good[:-25])


if __name__ == "__main__":
    main()
