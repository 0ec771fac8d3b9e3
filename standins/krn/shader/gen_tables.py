#!/usr/bin/env python3
"""Writes the interpreter's tables of SPIR-V from the grammar files: enums of opcodes and of the operand kinds that
the interpreter reads, and names for its messages."""
import json
import sys

core_path, glsl_path, out_path = sys.argv[1:4]
core = json.load(open(core_path))
glsl = json.load(open(glsl_path))

kinds = ["Capability", "Decoration", "BuiltIn", "StorageClass", "ExecutionModel", "ExecutionMode", "Dim",
         "ImageFormat", "Scope"]

def enumerants(kind):
    for operand in core["operand_kinds"]:
        if operand["kind"] == kind:
            seen = {}
            for e in operand["enumerants"]:
                seen.setdefault(e["value"], e["enumerant"])
            return sorted(seen.items())
    raise SystemExit("no operand kind " + kind)

lines = ["// Written by gen_tables.py from the SPIR-V grammar; do not edit.", "#pragma once", "",
         "#include <cstdint>", "", "namespace spirv {", ""]
ops = {}
for i in core["instructions"]:
    ops.setdefault(i["opcode"], i)
lines.append("enum class Op : uint16_t {")
for code, i in sorted(ops.items()):
    lines.append(f"    {i['opname'][2:]} = {code},")
lines.append("};")
lines.append("")
for kind in kinds:
    lines.append(f"enum class {kind} : uint32_t {{")
    for value, name in enumerants(kind):
        ident = name if not name[0].isdigit() else "D" + name
        lines.append(f"    {ident} = {value},")
    lines.append("};")
    lines.append("")
lines.append("enum class Glsl : uint32_t {")
for i in glsl["instructions"]:
    lines.append(f"    {i['opname']} = {i['opcode']},")
lines.append("};")
lines.append("")
lines.append("struct OpShape {")
lines.append("    bool hasType;   // an IdResultType first")
lines.append("    bool hasResult; // an IdResult")
lines.append("};")
lines.append("")
lines.append("// The operand shape of an opcode; an unknown one has neither.")
lines.append("OpShape ShapeOf(uint32_t op);")
lines.append("// Names for messages; \"?\" for an unknown value.")
lines.append("const char* OpName(uint32_t op);")
for kind in kinds + ["Glsl"]:
    lines.append(f"const char* {kind}Name(uint32_t value);")
lines.append("")
lines.append("} // namespace spirv")
open(out_path + ".h", "w").write("\n".join(lines) + "\n")

src = ["// Written by gen_tables.py from the SPIR-V grammar; do not edit.", f'#include "{out_path.split("/")[-1]}.h"', "",
       "#include <algorithm>", "#include <iterator>", "", "namespace spirv {", "namespace {", "",
       "struct Named {", "    uint32_t value;", "    const char* name;", "};", "",
       "struct OpRow {", "    uint32_t value;", "    const char* name;", "    OpShape shape;", "};", "",
       "const char* Find(const Named* begin, const Named* end, uint32_t value)", "{",
       "    const Named* at = std::lower_bound(begin, end, value, [](const Named& n, uint32_t v) { return n.value < v; });",
       "    return at != end && at->value == value ? at->name : \"?\";", "}", ""]
src.append("constexpr OpRow Ops[] = {")
for code, i in sorted(ops.items()):
    kinds_of = [o["kind"] for o in i.get("operands", [])]
    has_type = "true" if kinds_of[:1] == ["IdResultType"] else "false"
    has_result = "true" if "IdResult" in kinds_of[:2] else "false"
    src.append(f'    {{{code}, "{i["opname"]}", {{{has_type}, {has_result}}}}},')
src.append("};")
src.append("")
def table(name, rows):
    src.append(f"constexpr Named {name}s[] = {{")
    for value, n in rows:
        src.append(f'    {{{value}, "{n}"}},')
    src.append("};")
    src.append("")
for kind in kinds:
    table(kind, enumerants(kind))
table("Glsl", sorted((i["opcode"], i["opname"]) for i in glsl["instructions"]))
src.append("const OpRow* FindOp(uint32_t op)")
src.append("{")
src.append("    const OpRow* at = std::lower_bound(std::begin(Ops), std::end(Ops), op, [](const OpRow& r, uint32_t v) { return r.value < v; });")
src.append("    return at != std::end(Ops) && at->value == op ? at : nullptr;")
src.append("}")
src.append("")
src.append("} // namespace")
src.append("")
src.append("OpShape ShapeOf(uint32_t op)")
src.append("{")
src.append("    const OpRow* row = FindOp(op);")
src.append("    return row ? row->shape : OpShape{false, false};")
src.append("}")
src.append("")
src.append("const char* OpName(uint32_t op)")
src.append("{")
src.append("    const OpRow* row = FindOp(op);")
src.append("    return row ? row->name : \"?\";")
src.append("}")
for kind in kinds + ["Glsl"]:
    src.append("")
    src.append(f"const char* {kind}Name(uint32_t value) {{ return Find(std::begin({kind}s), std::end({kind}s), value); }}")
src.append("")
src.append("} // namespace spirv")
open(out_path + ".cpp", "w").write("\n".join(src) + "\n")
