// Design files: the circuit's SaveToStream and LoadFromStream, the block factory, every block
// class's record, and the file helpers.
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uFormat.h"
#include "uSafeSave.h"
#include "uStream.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace {

// Every number of a record must be finite: a NaN or infinity would only poison the run.
double ReadNumber(TValueReader& Reader) {
    const double Value = Reader.ReadFloat();
    if (!std::isfinite(Value)) throw std::runtime_error(DesignFileCorrupt);
    return Value;
}

// Loading stays set for the whole read and is cleared however the read ends.
struct TLoadingGuard {
    explicit TLoadingGuard(TBlocks& ABlocks) : Blocks(ABlocks) { ABlocks.Loading = true; }
    ~TLoadingGuard() { Blocks.Loading = false; }
    TBlocks& Blocks;
};

using TCreate = std::unique_ptr<TBlock> (*)(TValueReader&);
struct TClassEntry {
    std::string_view Name;
    TCreate Create;
};
// _Read looks a record's class name up here by exact match. Each name must therefore equal what
// that class's ClassName() writes, and a class without a row can be saved but not loaded again.
const TClassEntry BlockClasses[] = {
    {"TBlockFilterC", &TBlockFilterC::CreateFromStream},
    {"TBlockFilterLC", &TBlockFilterLC::CreateFromStream},
    {"TBlockFilterRC", &TBlockFilterRC::CreateFromStream},
    {"TBlockFilterT", &TBlockFilterT::CreateFromStream},
    {"TBlockLoadI", &TBlockLoadI::CreateFromStream},
    {"TBlockLoadR", &TBlockLoadR::CreateFromStream},
    {"TBlockSourceBRS", &TBlockSourceBRS::CreateFromStream},
    {"TBlockSourceBRT", &TBlockSourceBRT::CreateFromStream},
    {"TBlockSourceFWS", &TBlockSourceFWS::CreateFromStream},
    {"TBlockSourceFWT", &TBlockSourceFWT::CreateFromStream},
    {"TBlockSourceHWS", &TBlockSourceHWS::CreateFromStream},
    {"TBlockSourceHWT", &TBlockSourceHWT::CreateFromStream},
    {"TBlockSourceVDS", &TBlockSourceVDS::CreateFromStream},
    {"TBlockSourceVDT", &TBlockSourceVDT::CreateFromStream},
};

// The HW, FW and BR records: voltage, resistance, rectifier name.
template <class T> std::unique_ptr<TBlock> ReadSource(TValueReader& Reader) {
    // The values go through locals because C++ leaves the evaluation order of function arguments
    // open; reading inside the make_unique call could swap voltage and resistance. The name comes
    // last in the record but first in the constructor.
    const double V = ReadNumber(Reader);
    const double R = ReadNumber(Reader);
    const std::string RectName = Reader.ReadString();
    return std::make_unique<T>(RectName, V, R);
}

// The doubler records: voltage, resistance, C1, ESR1, C2, ESR2, rectifier name.
template <class T> std::unique_ptr<TBlock> ReadDoubler(TValueReader& Reader) {
    // Seven values in the order TBlockSourceVD::_Write puts them down. Two numbers swapped on one
    // side only would still load, with a capacitance taken for an ESR.
    const double V = ReadNumber(Reader);
    const double R = ReadNumber(Reader);
    const double C1 = ReadNumber(Reader);
    const double E1 = ReadNumber(Reader);
    const double C2 = ReadNumber(Reader);
    const double E2 = ReadNumber(Reader);
    const std::string RectName = Reader.ReadString();
    return std::make_unique<T>(RectName, V, R, C1, E1, C2, E2);
}

// Current 1, current 2, step time: the tap and the constant-current load.
template <class T> std::unique_ptr<TBlock> ReadSink(TValueReader& Reader) {
    const double I1 = ReadNumber(Reader);
    const double I2 = ReadNumber(Reader);
    const double T0 = ReadNumber(Reader);
    return std::make_unique<T>(I1, I2, T0);
}

} // namespace

// ---- The circuit ----

void TBlocks::SaveToStream(TValueWriter& Writer) const {
    Writer.WriteString(DesignFileMark);
    Writer.WriteInteger(Count());
    for (const auto& B : Items) B->_Write(Writer);
}

void TBlocks::LoadFromStream(TValueReader& Reader) {
    {
        // The inner scope ends the guard before NotifyChange, so Loading is false again when the
        // change is announced, while Clear and the Add calls still run with it set.
        TLoadingGuard Guard(*this);
        // An empty file, a text or a picture has no mark at all: that is the same refusal.
        std::string Mark;
        // Only the mark's stream error is turned into the corrupt-file message; a stream error
        // further on, in the count or a record, leaves this method as it is.
        try {
            Mark = Reader.ReadString();
        } catch (const TStreamError&) {
            throw std::runtime_error(DesignFileCorrupt);
        }
        if (Mark != DesignFileMark) throw std::runtime_error(DesignFileCorrupt);
        const int32_t N = Reader.ReadInteger();
        // Checked before the loop, so a damaged count can't start a huge read: 0, a negative
        // number and MaxBlocks + 1 are all refused.
        if (N <= 0 || N > MaxBlocks) throw std::runtime_error(DesignFileCorrupt);
        // All records are read before the chain changes, so a failed read leaves the
        // circuit as it was.
        std::vector<std::unique_ptr<TBlock>> Read;
        // Blocks are held here, outside the chain, although their Parent already points to this
        // circuit; when a later record fails, the vector destroys those read so far.
        for (int32_t i = 0; i < N; ++i) Read.push_back(_Read(Reader, this));
        std::vector<TBlock*> Chain;
        for (const auto& B : Read) Chain.push_back(B.get());
        if (HasZeroDivisor(Chain)) throw std::runtime_error(DesignFileCorrupt);
        // From here the old chain is gone, so every check on the file's contents has to stand
        // above this line.
        Clear();
        for (auto& B : Read) Add(std::move(B));
    }
    NotifyChange();
}

// Reads one record: the class name picks the factory, which consumes exactly the fields its class
// wrote. Records hold no length, so an unknown class can't be skipped and ends the read with an
// exception.
std::unique_ptr<TBlock> _Read(TValueReader& Reader, TBlocks* Parent) {
    const std::string Name = Reader.ReadString();
    for (const TClassEntry& C : BlockClasses) {
        if (C.Name != Name) continue;
        std::unique_ptr<TBlock> Block = C.Create(Reader);
        Block->Parent = Parent;
        return Block;
    }
    throw std::runtime_error("Classname " + EchoName(Name) + " not handled in TBlock::_Read()");
}

// ---- Sources ----

void TBlockSource::_Write(TValueWriter& Writer) const {
    Writer.WriteString(ClassName());
    Writer.WriteFloat(TransformerVoltage);
    Writer.WriteFloat(SourceResistance);
    // Only the rectifier's name is stored; loading hands it to the constructor, so the file holds
    // no rectifier data.
    Writer.WriteString(Rectifier->RectName);
}

void TBlockSourceVD::_Write(TValueWriter& Writer) const {
    Writer.WriteString(ClassName());
    Writer.WriteFloat(TransformerVoltage);
    Writer.WriteFloat(SourceResistance);
    Writer.WriteFloat(Capacitance1);
    Writer.WriteFloat(ESR1);
    Writer.WriteFloat(Capacitance2);
    Writer.WriteFloat(ESR2);
    Writer.WriteString(Rectifier->RectName);
}

// The six HW, FW and BR classes share one record layout, so the class name ahead of it is all that
// tells them apart.
std::unique_ptr<TBlock> TBlockSourceHWS::CreateFromStream(TValueReader& Reader) {
    return ReadSource<TBlockSourceHWS>(Reader);
}
std::unique_ptr<TBlock> TBlockSourceHWT::CreateFromStream(TValueReader& Reader) {
    return ReadSource<TBlockSourceHWT>(Reader);
}
std::unique_ptr<TBlock> TBlockSourceFWS::CreateFromStream(TValueReader& Reader) {
    return ReadSource<TBlockSourceFWS>(Reader);
}
std::unique_ptr<TBlock> TBlockSourceFWT::CreateFromStream(TValueReader& Reader) {
    return ReadSource<TBlockSourceFWT>(Reader);
}
std::unique_ptr<TBlock> TBlockSourceBRS::CreateFromStream(TValueReader& Reader) {
    return ReadSource<TBlockSourceBRS>(Reader);
}
std::unique_ptr<TBlock> TBlockSourceBRT::CreateFromStream(TValueReader& Reader) {
    return ReadSource<TBlockSourceBRT>(Reader);
}
std::unique_ptr<TBlock> TBlockSourceVDS::CreateFromStream(TValueReader& Reader) {
    return ReadDoubler<TBlockSourceVDS>(Reader);
}
std::unique_ptr<TBlock> TBlockSourceVDT::CreateFromStream(TValueReader& Reader) {
    return ReadDoubler<TBlockSourceVDT>(Reader);
}

// ---- Filters ----

void TBlockFilterC::_Write(TValueWriter& Writer) const {
    Writer.WriteString(ClassName());
    Writer.WriteFloat(Capacitance);
    Writer.WriteFloat(ESR);
}

std::unique_ptr<TBlock> TBlockFilterC::CreateFromStream(TValueReader& Reader) {
    const double C = ReadNumber(Reader);
    const double E = ReadNumber(Reader);
    return std::make_unique<TBlockFilterC>(C, E);
}

void TBlockFilterRC::_Write(TValueWriter& Writer) const {
    Writer.WriteString(ClassName());
    Writer.WriteFloat(Resistance);
    Writer.WriteFloat(Capacitance);
    Writer.WriteFloat(ESR);
}

std::unique_ptr<TBlock> TBlockFilterRC::CreateFromStream(TValueReader& Reader) {
    const double R = ReadNumber(Reader);
    const double C = ReadNumber(Reader);
    const double E = ReadNumber(Reader);
    return std::make_unique<TBlockFilterRC>(R, C, E);
}

void TBlockFilterLC::_Write(TValueWriter& Writer) const {
    Writer.WriteString(ClassName());
    // DCR follows the inductance it belongs to. Adding or reordering a field here changes the
    // format: older files would then be read out of step.
    Writer.WriteFloat(Inductance);
    Writer.WriteFloat(DCR);
    Writer.WriteFloat(Capacitance);
    Writer.WriteFloat(ESR);
}

std::unique_ptr<TBlock> TBlockFilterLC::CreateFromStream(TValueReader& Reader) {
    const double L = ReadNumber(Reader);
    const double R = ReadNumber(Reader);
    const double C = ReadNumber(Reader);
    const double E = ReadNumber(Reader);
    return std::make_unique<TBlockFilterLC>(L, R, C, E);
}

void TBlockFilterT::_Write(TValueWriter& Writer) const {
    Writer.WriteString(ClassName());
    // Same three fields as TBlockLoadI, so ReadSink serves both.
    Writer.WriteFloat(Current1);
    Writer.WriteFloat(Current2);
    Writer.WriteFloat(StepTime);
}

std::unique_ptr<TBlock> TBlockFilterT::CreateFromStream(TValueReader& Reader) {
    return ReadSink<TBlockFilterT>(Reader);
}

// ---- Loads ----

void TBlockLoadI::_Write(TValueWriter& Writer) const {
    Writer.WriteString(ClassName());
    Writer.WriteFloat(Current1);
    Writer.WriteFloat(Current2);
    Writer.WriteFloat(StepTime);
}

std::unique_ptr<TBlock> TBlockLoadI::CreateFromStream(TValueReader& Reader) {
    return ReadSink<TBlockLoadI>(Reader);
}

void TBlockLoadR::_Write(TValueWriter& Writer) const {
    Writer.WriteString(ClassName());
    Writer.WriteFloat(Resistance);
}

std::unique_ptr<TBlock> TBlockLoadR::CreateFromStream(TValueReader& Reader) {
    // A single read has no order to protect, so it can stand inside the call.
    return std::make_unique<TBlockLoadR>(ReadNumber(Reader));
}

// ---- Files ----

namespace {

constexpr size_t FileBufferSize = 8192;


} // namespace

void SaveDesignFile(const TBlocks& Blocks, const std::filesystem::path& Path) {
    // The whole design is built in memory first, so a block that fails to write leaves the file on
    // disk untouched.
    std::ostringstream Out(std::ios::binary);
    try {
        TValueWriter Writer(Out);
        Blocks.SaveToStream(Writer);
    } catch (const std::exception& E) {
        throw std::runtime_error("Unable to save " + Path.string() + ": " + E.what());
    }
    // Outside the try block, because SaveFileSafely already words its own errors as "Unable to
    // save"; inside, the prefix would appear twice.
    SaveFileSafely(Path, Out.view());
}

void LoadDesignFile(TBlocks& Blocks, const std::filesystem::path& Path) {
    std::error_code Ec;
    // Declared before the stream, so it outlives it: locals are destroyed in reverse order and the
    // stream uses this memory until it closes.
    char Buffer[FileBufferSize];
    std::ifstream In;
    // Set before open, since a standard library may ignore a buffer given to a file that is
    // already open.
    In.rdbuf()->pubsetbuf(Buffer, sizeof Buffer);
    // On some platforms opening a directory for reading succeeds; skipping the open leaves the
    // stream closed, so a directory gets the same message as a missing file.
    if (!std::filesystem::is_directory(Path, Ec)) In.open(Path, std::ios::binary);
    if (!In.is_open()) throw std::runtime_error("Unable to open " + Path.string());
    TValueReader Reader(In);
    Blocks.LoadFromStream(Reader);
}

std::string SaveDesignBytes(const TBlocks& Blocks) {
    std::ostringstream Out(std::ios::binary);
    TValueWriter Writer(Out);
    Blocks.SaveToStream(Writer);
    return std::move(Out).str();
}

// Takes the same path as a file, so bytes that are refused leave the circuit as it was.
void LoadDesignBytes(TBlocks& Blocks, const std::string& Bytes) {
    std::istringstream In(Bytes, std::ios::binary);
    TValueReader Reader(In);
    Blocks.LoadFromStream(Reader);
}
