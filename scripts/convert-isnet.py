"""Rebuilds the IS-Net general-use segmentation model from the chunks of the
npm package "@imgly/background-removal-data" into a file OpenCV 4.6 can run.

The package ships the model with half-precision weights and Cast nodes around
them, which OpenCV 4.6's importer refuses. This script joins the chunks listed
for "/models/medium" in dist/resources.json (each chunk is named by its own
SHA-256, which is checked), widens every half-precision initializer to 32-bit
floats, removes the Cast nodes and keeps only the graph's first output (the
matte) with the nodes it needs, so the converted net has one output.

Usage: /usr/bin/python3 convert-isnet.py PACKAGE_DIST_FOLDER OUTPUT_FILE
Run it with Debian's interpreter, which has python3-onnx and python3-numpy.
"""
import hashlib
import json
import sys

import numpy as np
import onnx
from onnx import TensorProto, numpy_helper


def join_chunks(dist):
    with open(dist + "/resources.json", encoding="utf-8") as f:
        entry = json.load(f)["/models/medium"]
    data = bytearray()
    for chunk in entry["chunks"]:
        name = chunk["hash"]
        if len(name) != 64 or any(c not in "0123456789abcdef" for c in name):
            sys.exit("convert-isnet: unexpected chunk name " + repr(name))
        with open(dist + "/" + name, "rb") as f:
            piece = f.read()
        if hashlib.sha256(piece).hexdigest() != name:
            sys.exit("convert-isnet: chunk " + name + " is damaged")
        start, end = chunk["offsets"]
        if start != len(data) or end - start != len(piece):
            sys.exit("convert-isnet: chunk " + name + " is out of place")
        data += piece
    if len(data) != entry["size"]:
        sys.exit("convert-isnet: the joined model has the wrong size")
    return bytes(data)


def convert(model):
    graph = model.graph
    for init in graph.initializer:
        if init.data_type == TensorProto.FLOAT16:
            init.CopyFrom(numpy_helper.from_array(numpy_helper.to_array(init).astype(np.float32), init.name))

    # A Cast's consumers read its input instead.
    source = {n.output[0]: n.input[0] for n in graph.node if n.op_type == "Cast"}

    def root(name):
        while name in source:
            name = source[name]
        return name

    # Only the first output stays; when a Cast produced it, its source takes its name.
    first = graph.output[0]
    alias = {root(first.name): first.name} if first.name in source else {}
    nodes = [n for n in graph.node if n.op_type != "Cast"]
    for n in nodes:
        for i, name in enumerate(n.input):
            r = root(name)
            n.input[i] = alias.get(r, r)
        for i, name in enumerate(n.output):
            n.output[i] = alias.get(name, name)

    # Keeps the nodes the first output depends on, in their order.
    needed = {first.name}
    kept = []
    for n in reversed(nodes):
        if any(o in needed for o in n.output):
            kept.append(n)
            needed.update(x for x in n.input if x)
    kept.reverse()
    del graph.node[:]
    graph.node.extend(kept)
    del graph.output[1:]
    inits = [i for i in graph.initializer if i.name in needed]
    del graph.initializer[:]
    graph.initializer.extend(inits)
    infos = [v for v in graph.value_info if v.name in needed]
    del graph.value_info[:]
    graph.value_info.extend(infos)

    for vi in list(graph.input) + list(graph.output) + list(graph.value_info):
        if vi.type.tensor_type.elem_type == TensorProto.FLOAT16:
            vi.type.tensor_type.elem_type = TensorProto.FLOAT
    onnx.checker.check_model(model)
    return model


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    model = convert(onnx.load_from_string(join_chunks(sys.argv[1])))
    with open(sys.argv[2], "wb") as f:
        f.write(model.SerializeToString(deterministic=True))


if __name__ == "__main__":
    main()
