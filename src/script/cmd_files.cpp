// File and path commands: path splitting, file and folder tests (archives first), copy,
// move and delete (creating the destination's folders), packed data files, and the file
// list built by searching folders. Paths reach the OS through the platform's fs layer.
#include <optional>
#include <string_view>
#include <vector>

#include "core/report.h"
#include "files/file_messages.h"
#include "files/paths.h"
#include "graphics/image_cache.h"
#include "platform/fs.h"
#include "script/cmd_general.h"
#include "script/commands.h"
#include "script/expression.h"
#include "script/file_layer.h"
#include "script/messages.h"
#include "script/output_list.h"
#include "script/packed_data.h"
#include "script/tokenizer.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {

// Splits with whichever separator pathSeparatorFor picks for this particular path. On false the
// error is already reported, so a caller just returns and must not read parts.
bool splitForCommand(Engine& engine, std::string_view path, PathParts& parts) {
    if (splitPath(path, pathSeparatorFor(path), parts)) return true;
    errorc(engine, filemsg::kBadPath, true);
    return false;
}

// Shared body of the four path commands. The member pointer picks which field of the split path
// goes to argument 2, so a further part needs only another thin wrapper. When the split fails,
// argument 2 is not set.
void pathPart(Engine& engine, ArgumentInterface& args, const char* name, EString PathParts::*part) {
    if (!enterCommand(engine, args, name, 1, 2, 2)) return;
    const EString path(args.getString(1));
    PathParts parts;
    if (splitForCommand(engine, path, parts)) args.setString(2, parts.*part);
}

void cmdGetParentFolderName(Engine& engine, ArgumentInterface& args) {
    pathPart(engine, args, "getParentFolderName", &PathParts::folder);
}
void cmdGetBaseName(Engine& engine, ArgumentInterface& args) {
    pathPart(engine, args, "getBaseName", &PathParts::baseName);
}
void cmdGetExtensionName(Engine& engine, ArgumentInterface& args) {
    pathPart(engine, args, "getExtensionName", &PathParts::extension);
}
void cmdGetFileName(Engine& engine, ArgumentInterface& args) {
    pathPart(engine, args, "getFileName", &PathParts::fileName);
}

// Archive entries are found by the id computed from the name; the name itself is not compared
// here. The presence flag is tested first, so without archives no id is computed.
bool inArchives(const Engine& engine, std::string_view name) {
    return engine.files.archivesPresent && engine.files.archiveIndex.count(fileIdOf(name)) != 0;
}

void cmdExistFile(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "existFile", 1, 2, 2)) return;
    const EString path(args.getString(1));
    args.setInt(2, resourceExists(engine, path) ? 1 : 0);
}

void cmdExistFolder(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "existFolder", 1, 2, 2)) return;
    const EString path(args.getString(1));
    // The archive index is asked first, and the disk only when it has no entry. The data directory
    // and the path are joined with nothing between them, so any separator must already be in one
    // of the two.
    const bool found =
        inArchives(engine, path) || platform::folderExists(engine.dataDirectory + path);
    args.setInt(2, found ? 1 : 0);
}

// Differs from existFile in testing the name that image loading would resolve to. Without a
// renderer no resolution takes place and the two commands give the same answer.
void cmdExistFile2(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "existFile2", 1, 2, 2)) return;
    const EString path(args.getString(1));
    const EString resolved = engine.renderer ? resolveImageName(engine, path, nullptr) : path;
    args.setInt(2, resourceExists(engine, resolved) ? 1 : 0);
}

// Checks both paths and makes the destination's folders; false after reporting.
bool prepareDestination(Engine& engine, std::string_view source, std::string_view destination) {
    // Tested before any folder is made, so an empty source cannot leave new folders behind.
    if (source.empty() || destination.empty()) {
        errorc(engine, filemsg::kBadPath, true);
        return false;
    }
    // Has to come before the copy, move or save, which would otherwise be aimed at a folder that
    // may not exist yet.
    if (ensureParentFolder(destination)) return true;
    errorc(engine, filemsg::kFolderNotMade, true);
    return false;
}

// There are two kinds of failure. An empty path or a folder that cannot be made is reported as an
// error and leaves argument 3 unset, while a copy refused by the platform layer reports nothing
// here and gives 0.
void cmdCopyFile(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "copyFile", 1, 3, 3)) return;
    const EString source(args.getString(1));
    const EString destination(args.getString(2));
    if (!prepareDestination(engine, source, destination)) return;
    args.setInt(3, platform::copyFile(source, destination) ? 1 : 0);
}

// Fails in the same two ways as copyFile. Folders made for the destination are not removed again
// when the move itself gives 0.
void cmdMoveFile(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "moveFile", 1, 3, 3)) return;
    const EString source(args.getString(1));
    const EString destination(args.getString(2));
    if (!prepareDestination(engine, source, destination)) return;
    args.setInt(3, platform::moveFile(source, destination) ? 1 : 0);
}

void cmdDeleteFile(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "deleteFile", 1, 2, 2)) return;
    const EString path(args.getString(1));
    // The && binds tighter than the ?:, so an empty path gives 0 without calling the platform
    // layer, and otherwise the result is 1 only when the deletion succeeded.
    args.setInt(2, !path.empty() && platform::deleteFile(path) ? 1 : 0);
}

void cmdLoadFile(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "loadFile", 1, 3, 3)) return;
    const EString name(args.getString(1));
    const bool packed = args.getInt(2) != 0;
    uint8_t* block = nullptr;
    size_t size = 0;
    // On failure the command returns with argument 3 unset and reports nothing of its own. On
    // success this function owns the block and has to release it.
    if (!loadDataZlib(engine, name, packed, block, size)) return;
    // The explicit size lets the data contain zero bytes. The view points into the block, so it
    // has to be handed over before the block is freed.
    args.setBytes(3, std::string_view(reinterpret_cast<const char*>(block), size));
    alignedFree(block);
}

void cmdSaveFile(Engine& engine, ArgumentInterface& args) {
    // All three arguments are inputs, hence 0 result positions.
    if (!enterCommand(engine, args, "saveFile", 0, 3, 3)) return;
    const EString path(args.getString(1));
    const bool packed = args.getInt(2) != 0;
    const EString data(args.getString(3));
    // Saving has no source file, so the path is passed twice: the empty check then covers just
    // this path, and its parent folders are made.
    if (!prepareDestination(engine, path, path)) return;
    saveDataZlib(engine, path, packed, data.data(), data.size());
}

// ---- file lists ----

std::vector<std::string_view> views(const std::vector<EString>& texts) {
    // The views point into the strings of texts and copy nothing, so texts must stay alive and
    // unchanged while they are used. In searchToList the local vector lives until the list has
    // been delivered.
    return std::vector<std::string_view>(texts.begin(), texts.end());
}

// Lua and Squirrel: folder, pattern, flags; every match as a list.
void searchToList(Engine& engine, ArgumentInterface& args, const char* name, bool folders) {
    if (!enterCommand(engine, args, name, 0, 3, 3)) return;
    const EString folder(args.getString(1));
    const EString pattern(args.getString(2));
    const int flags = args.getInt(3);
    const std::vector<EString> found = findFiles(folder, pattern, flags, folders);
    // Arguments 1 to 3 are the inputs, so the list is delivered from position 4.
    deliverPieceList(args, 4, views(found));
}

void cmdGetFileList(Engine& engine, ArgumentInterface& args) {
    searchToList(engine, args, "getFileList", false);
}
void cmdGetFolderList(Engine& engine, ArgumentInterface& args) {
    searchToList(engine, args, "getFolderList", true);
}

// Splits the raw text at its commas without evaluating anything; each handler then decides whether
// a piece is a variable reference or an expression. The pieces are views into text and must not
// outlive it. A wrong count is reported here, so callers only return.
std::optional<std::vector<std::string_view>> ownPieces(Engine& engine, std::string_view text,
                                                       size_t wanted) {
    std::vector<std::string_view> pieces = splitPieces(text, ',', false);
    if (pieces.size() == wanted) return pieces;
    errorc(engine, msg::kWrongArgumentCount, true);
    return std::nullopt;
}

// A number is accepted where text is expected and is turned into its decimal form. A value that is
// neither number nor string becomes an empty string, with no report from here.
EString ownText(Engine& engine, std::string_view piece) {
    const Value v = evaluate(engine, piece);
    if (v.type == Value::kNumber) return dtos10(v.num);
    return v.type == Value::kString ? v.str : EString();
}

// A failed evaluation counts as 0 and is not reported here, so a bad index reads as entry 0 and
// bad flags as no flags.
int32_t ownNumber(Engine& engine, std::string_view piece) {
    const Value v = evaluate(engine, piece);
    return v.ok() ? truncateToInt32(v.num) : 0;
}

// setFileList folder, pattern, flags, %count
void cmdSetFileList(Engine& engine, std::string_view text) {
    setCommandName(engine, "setFileList");
    const auto pieces = ownPieces(engine, text, 4);
    if (!pieces) return;
    // The target is resolved before the search, so a fourth piece that is no integer variable
    // leaves the stored list untouched.
    int32_t* count = resolveIntRef(engine, (*pieces)[3], true);
    if (!count) {
        errorc(engine, msg::kResultNotVariable, true);
        return;
    }
    const EString folder = ownText(engine, (*pieces)[0]);
    const EString pattern = ownText(engine, (*pieces)[1]);
    const int flags = ownNumber(engine, (*pieces)[2]);
    std::vector<EString> found = findFiles(folder, pattern, flags, false);
    std::vector<EString>& list = engine.scriptFiles.fileList;
    // The count covers the whole list and not just this search. With 3 entries stored and 2 found,
    // the append flag gives 5; without it the old entries go and the count is 2.
    if (!(flags & kSearchAppend)) list.clear();
    list.insert(list.end(), std::make_move_iterator(found.begin()),
                std::make_move_iterator(found.end()));
    *count = static_cast<int32_t>(list.size());
}

// getFileList $r, index
void cmdGetFileListOwn(Engine& engine, std::string_view text) {
    setCommandName(engine, "getFileList");
    const auto pieces = ownPieces(engine, text, 2);
    if (!pieces) return;
    EString* result = resolveStringRef(engine, (*pieces)[0], true);
    if (!result) {
        errorc(engine, msg::kResultNotVariable, true);
        return;
    }
    const int32_t index = ownNumber(engine, (*pieces)[1]);
    const std::vector<EString>& list = engine.scriptFiles.fileList;
    // Indexes start at 0: a list of 3 accepts 0 to 2, and 3 is reported. The negative test comes
    // before the cast to an unsigned type. On an error the result variable keeps its old value.
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
        errorc(engine, filemsg::kListOutOfRange, true);
        return;
    }
    *result = list[static_cast<size_t>(index)];
}

}  // namespace

void registerFileCommands(Engine& engine) {
    registerCommand(engine, "getParentFolderName", cmdGetParentFolderName);
    registerCommand(engine, "getBaseName", cmdGetBaseName);
    registerCommand(engine, "getExtensionName", cmdGetExtensionName);
    registerCommand(engine, "getFileName", cmdGetFileName);
    registerCommand(engine, "existFile", cmdExistFile);
    registerCommand(engine, "existFolder", cmdExistFolder);
    registerCommand(engine, "existFile2", cmdExistFile2);
    registerCommand(engine, "copyFile", cmdCopyFile);
    registerCommand(engine, "moveFile", cmdMoveFile);
    registerCommand(engine, "deleteFile", cmdDeleteFile);
    registerCommand(engine, "loadFile", cmdLoadFile);
    registerCommand(engine, "saveFile", cmdSaveFile);
    // Registered raw because the handler needs the argument text itself, to resolve its last piece
    // as a variable to write to.
    registerRawCommand(engine, "setFileList", cmdSetFileList);
    // The own language reads one entry of the list; Lua and Squirrel search directly.
    registerCommand(engine, "getFileList", cmdGetFileList, kInBridges);
    registerRawCommand(engine, "getFileList", cmdGetFileListOwn);
    registerCommand(engine, "getFolderList", cmdGetFolderList, kInBridges);
}

}  // namespace tsumugi
