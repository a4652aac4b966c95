// Design files (.rpx): the block factory of the reader and the whole-file helpers that the
// designer and rplx2-sim use.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

class TBlock;
class TBlocks;
class TValueReader;
class TValueWriter;

// The whole design as a design file holds it: the mark, the block count, the records.
void WriteDesign(const TBlocks& Blocks, TValueWriter& Writer);
// Reads a design into Blocks. Every record is read and checked before the chain changes, so a
// failed read leaves the circuit as it was; the chain is notified once, as a change that is
// no edit.
void ReadDesign(TBlocks& Blocks, TValueReader& Reader);

// The mark at the start of every design file.
inline constexpr const char* DesignFileMark = "RPLX2-00";
// Raised for a wrong mark, a bad block count or a number that is not finite.
inline constexpr const char* DesignFileCorrupt =
    "Cannot open the file - it is corrupt, or not compatible with this version of the software";

// The longest class or rectifier name a design holds, in bytes: a longer string is corrupt
// data, never a name.
inline constexpr size_t MaxNameBytes = 65536;

// Reads one block record (class name, then the class's values) and returns the new block with
// its Parent set. An unknown class name raises
// "Classname <name> not handled in TBlock::_Read()".
std::unique_ptr<TBlock> _Read(TValueReader& Reader, TBlocks* Parent);

// Writes the circuit to a temporary file beside Path, then renames it over Path, so a failed
// save leaves the old file as it was. Raises "Unable to save <path>: <reason>".
void SaveDesignFile(const TBlocks& Blocks, const std::filesystem::path& Path);

// Raises "Unable to open <path>" when the file cannot be opened or is not a regular file (a
// named pipe is never waited on); read failures propagate with the reader's message.
void LoadDesignFile(TBlocks& Blocks, const std::filesystem::path& Path);

// The exact bytes a design file of the circuit holds, and the circuit rebuilt from such bytes
// (as ReadDesign: nothing changes when the read fails).
std::string SaveDesignBytes(const TBlocks& Blocks);
void LoadDesignBytes(TBlocks& Blocks, const std::string& Bytes);
