// What an entry point's instructions do with the module's variables, which reflection does not tell.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <vector>

constexpr size_t SpirvHeaderWords = 5; // before the first instruction

class SpirvUsage {
public:
    struct Variable {
        uint32_t pointerType = 0;
        uint32_t storageClass = 0;
        bool isUsed = false;
        bool isWritten = false;
        bool isMeasured = false; // the length of its runtime array is asked for
        uint32_t textureReads = 0;
    };

    // The module must be valid. Throws an IrError when the entry point is missing or of another stage.
    SpirvUsage(std::span<const uint32_t> module, std::string_view entryName, uint32_t executionModel);

    const std::map<uint32_t, Variable>& Variables() const { return m_variables; }
    const std::vector<uint32_t>& Constants() const { return m_constants; } // the 32-bit scalars
    uint32_t InstructionCount() const { return m_instructionCount; }
    // Whether the entry point reads or writes the built-in (SpvBuiltIn) of that storage class.
    bool UsesBuiltIn(uint32_t builtIn, uint32_t storageClass) const
    {
        return m_usedBuiltIns.contains({builtIn, storageClass});
    }
    bool Discards() const { return m_discards; }

private:
    using Instruction = std::span<const uint32_t>;

    void Split(std::span<const uint32_t> module);
    uint32_t FindEntryPoint(std::string_view name, uint32_t executionModel) const;
    void WalkFunction(uint32_t function, Instruction arguments);
    void Walk(Instruction instruction);
    void Derive(uint32_t result, uint32_t from);
    Variable& Touch(uint32_t id, bool isWhole = true);
    void AddBuiltInBlock(uint32_t variable, uint32_t pointerType);
    void Reach(uint32_t result, uint32_t base, Instruction indices);
    void UseBuiltIn(uint32_t variable, uint32_t builtIn);

    // What a block of built-ins is made of: the built-in of each member, and how many arrays hold the block.
    struct BuiltInBlock {
        std::map<uint32_t, uint32_t> members;
        uint32_t arrayDepth = 0;
    };

    std::vector<Instruction> m_entryPoints;
    std::map<uint32_t, std::vector<Instruction>> m_functions;
    std::map<uint32_t, Variable> m_variables;
    std::map<uint32_t, uint32_t> m_origins; // the variable behind a pointer, or behind an image loaded through one
    std::set<std::vector<uint32_t>> m_walked;
    std::map<uint32_t, uint32_t> m_builtInOf;                          // a variable decorated as a built-in
    std::map<uint32_t, std::map<uint32_t, uint32_t>> m_memberBuiltIns; // struct, member: built-in
    std::map<uint32_t, uint32_t> m_pointees;                           // pointer types
    std::map<uint32_t, uint32_t> m_elements;                           // array types
    std::map<uint32_t, uint32_t> m_constantValues;
    std::map<uint32_t, BuiltInBlock> m_blocks;              // variables of blocks of built-ins
    std::map<uint32_t, uint32_t> m_wholeBlocks;             // pointers to a whole block or array of them: arrays left
    std::set<std::pair<uint32_t, uint32_t>> m_usedBuiltIns; // built-in, storage class
    Variable m_unknown;
    std::vector<uint32_t> m_constants;
    uint32_t m_instructionCount = 0;
    bool m_discards = false;
};
