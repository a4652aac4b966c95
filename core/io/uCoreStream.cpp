// Design files: the whole design written and read, the block records as the block
// classes' descriptions lay them out, and the file helpers.
#include "uBlockClasses.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uFormat.h"
#include "uSafeSave.h"
#include "uStream.h"
#include "uValueText.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Every number of a record must be finite: a NaN or infinity would only poison the run.
double ReadNumber(TValueReader& Reader) {
    const double Value = Reader.ReadFloat();
    if (!std::isfinite(Value)) throw std::runtime_error(DesignFileCorrupt);
    return Value;
}

// A name longer than any name can be is corrupt data; refused before it is read.
std::string ReadName(TValueReader& Reader) {
    try {
        return Reader.ReadString(MaxNameBytes);
    } catch (const TStringTooLong&) {
        throw std::runtime_error(DesignFileCorrupt);
    }
}

// No value the property dialogs bound may be negative: a negative ESR, DCR, source
// resistance or current only gives nonsense. Zero stays: files hold it (a step time, an ideal
// ESR), and where it would be a divisor HasZeroDivisor refuses it.
bool HasNegativeValue(const std::vector<std::unique_ptr<TBlock>>& Blocks) {
    for (const auto& B : Blocks)
        for (const TBoundedValue& V : BoundedValues(*B))
            if (V.Ref.Get() < 0) return true;
    return false;
}

// Loading stays set for the whole read and is cleared however the read ends.
struct TLoadingGuard {
    explicit TLoadingGuard(TBlocks& ABlocks) : Blocks(ABlocks) { ABlocks.Loading = true; }
    ~TLoadingGuard() { Blocks.Loading = false; }
    TBlocks& Blocks;
};

} // namespace

// ---- The circuit ----

void WriteDesign(const TBlocks& Blocks, TValueWriter& Writer) {
    Writer.WriteString(DesignFileMark);
    Writer.WriteInteger(Blocks.Count());
    for (int i = 0; i < Blocks.Count(); ++i)
        Blocks.Block(i)->_Write(Writer);
}

void ReadDesign(TBlocks& Blocks, TValueReader& Reader) {
    {
        TLoadingGuard Guard(Blocks);
        // An empty file, a text or a picture has no mark at all: that is the same refusal.
        std::string Mark;
        try {
            Mark = Reader.ReadString(MaxNameBytes);
        } catch (const TStreamError&) {
            throw std::runtime_error(DesignFileCorrupt);
        }
        if (Mark != DesignFileMark) throw std::runtime_error(DesignFileCorrupt);
        const int32_t N = Reader.ReadInteger();
        if (N <= 0 || N > MaxBlocks) throw std::runtime_error(DesignFileCorrupt);
        // All records are read before the chain changes, so a failed read leaves the
        // circuit as it was.
        std::vector<std::unique_ptr<TBlock>> Read;
        for (int32_t i = 0; i < N; ++i)
            Read.push_back(_Read(Reader, &Blocks));
        std::vector<TBlock*> Chain;
        for (const auto& B : Read)
            Chain.push_back(B.get());
        if (HasNegativeValue(Read) || TBlocks::HasZeroDivisor(Chain))
            throw std::runtime_error(DesignFileCorrupt);
        // A chain the editor could never build; one that merely lacks its source or its load
        // is read, and the driver refuses to run it.
        if (const std::string Fault = TBlocks::ChainFault(Chain, false); !Fault.empty())
            throw std::runtime_error("Cannot open the file - " + Fault);
        Blocks.Clear();
        for (auto& B : Read)
            Blocks.Add(std::move(B));
    }
    Blocks.RememberValues();
    Blocks.NotifyChange();
}

std::unique_ptr<TBlock> _Read(TValueReader& Reader, TBlocks* Parent) {
    const std::string Name = ReadName(Reader);
    const TBlockClass* Class = FindBlockClass(Name);
    if (!Class)
        throw std::runtime_error("Classname " + EchoName(Name) + " not handled in TBlock::_Read()");
    double Values[MaxBlockFields];
    for (size_t i = 0; i < Class->Fields.size(); ++i)
        Values[i] = ReadNumber(Reader);
    const std::string RectName = Class->HasRectName ? ReadName(Reader) : std::string();
    std::unique_ptr<TBlock> Block = Class->Make(RectName, Values);
    Block->Parent = Parent;
    return Block;
}

void TBlock::_Write(TValueWriter& Writer) const {
    const TBlockClass* Class = BlockClassOf(*this);
    if (!Class) throw std::logic_error("Call to pure virtual function TBlock::_Write()");
    Writer.WriteString(ClassName());
    for (const TBlockField& F : Class->Fields)
        Writer.WriteFloat(F.Get(*this));
    if (Class->HasRectName)
        Writer.WriteString(dynamic_cast<const TBlockSource&>(*this).Rectifier->RectName);
}

// ---- Files ----

namespace {

constexpr size_t FileBufferSize = 8192;

} // namespace

void SaveDesignFile(const TBlocks& Blocks, const std::filesystem::path& Path) {
    std::ostringstream Out(std::ios::binary);
    try {
        TValueWriter Writer(Out);
        WriteDesign(Blocks, Writer);
    } catch (const std::exception& E) {
        throw std::runtime_error("Unable to save " + Path.string() + ": " + E.what());
    }
    SaveFileSafely(Path, Out.view());
}

void LoadDesignFile(TBlocks& Blocks, const std::filesystem::path& Path) {
    std::error_code Ec;
    char Buffer[FileBufferSize];
    std::ifstream In;
    In.rdbuf()->pubsetbuf(Buffer, sizeof Buffer);
    // Only a regular file is opened (links followed): opening a named pipe would wait for a
    // writer for ever, and a device or a folder holds no design.
    const std::filesystem::file_status Kind = std::filesystem::status(Path, Ec);
    if (std::filesystem::is_regular_file(Kind)) In.open(Path, std::ios::binary);
    if (!In.is_open()) throw std::runtime_error("Unable to open " + Path.string());
    TValueReader Reader(In);
    ReadDesign(Blocks, Reader);
}

std::string SaveDesignBytes(const TBlocks& Blocks) {
    std::ostringstream Out(std::ios::binary);
    TValueWriter Writer(Out);
    WriteDesign(Blocks, Writer);
    return std::move(Out).str();
}

void LoadDesignBytes(TBlocks& Blocks, const std::string& Bytes) {
    std::istringstream In(Bytes, std::ios::binary);
    TValueReader Reader(In);
    ReadDesign(Blocks, Reader);
}
