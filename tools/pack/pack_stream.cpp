// tsumugi-pack archive, streamed: each file is read, packed and written a chunk at a time,
// so an archive of large movies or voices needs memory for a chunk, not for the files.
// The index, whose offsets are known only at the end, is written last over the room kept
// for it. The bytes are those the in-memory writer (script/container_writer) produces.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "pack_stream.h"
#include "platform/fs.h"

namespace tsumugi::pack {
namespace {

constexpr size_t kChunk = size_t{1} << 20;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

class Output {
public:
    explicit Output(std::FILE* f) : file_(f) {}
    bool write(const uint8_t* data, size_t size) {
        if (size != 0 && std::fwrite(data, 1, size, file_) != size) return false;
        written_ += size;
        return true;
    }
    uint64_t written() const { return written_; }

private:
    std::FILE* file_;
    uint64_t written_ = 0;
};

// Deflates at level 9 and XORs each whole 32-bit word of the stream with key; a tail of
// fewer than four bytes stays as it is, as in the in-memory writer.
bool streamPacked(std::FILE* in, uint32_t key, Output& out, std::string& error) {
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) {
        error = "zlib cannot start";
        return false;
    }
    std::vector<uint8_t> input(kChunk), output(kChunk + 4);
    size_t pending = 0;  // bytes at the front of output not yet written (fewer than 4)
    bool ok = true, end = false;
    while (ok && !end) {
        const size_t n = std::fread(input.data(), 1, input.size(), in);
        if (std::ferror(in)) {
            error = std::strerror(errno);
            ok = false;
            break;
        }
        end = n < input.size();
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = output.data() + pending;
            z.avail_out = static_cast<uInt>(kChunk);
            const int result = deflate(&z, end ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR) {
                error = "zlib failed";
                ok = false;
                break;
            }
            const size_t produced = pending + (kChunk - z.avail_out);
            const size_t whole = produced & ~size_t{3};
            xorWords(output.data(), whole, key);
            if (!out.write(output.data(), whole)) {
                error = std::strerror(errno);
                ok = false;
                break;
            }
            std::memmove(output.data(), output.data() + whole, produced - whole);
            pending = produced - whole;
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    if (ok && !out.write(output.data(), pending)) {
        error = std::strerror(errno);
        ok = false;
    }
    return ok;
}

// Copies the file; scrambled entries get the name-keyed chunk XOR, which depends only on
// each byte's position in the whole entry.
bool streamPlain(std::FILE* in, uint64_t size, const EString& name, bool scramble, Output& out,
                 std::string& error) {
    std::vector<uint8_t> buffer(kChunk);
    const uint64_t parts = name.size();
    const uint64_t part = parts >= 2 ? size / parts : 0;
    uint64_t position = 0;
    while (true) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        if (std::ferror(in)) {
            error = std::strerror(errno);
            return false;
        }
        if (scramble && part != 0)
            for (size_t i = 0; i < n; ++i) {
                const uint64_t which = (position + i) / part;
                if (which + 1 < parts) buffer[i] ^= static_cast<uint8_t>(name[which]);
            }
        if (!out.write(buffer.data(), n)) {
            error = std::strerror(errno);
            return false;
        }
        position += n;
        if (n < buffer.size()) return true;
    }
}

bool writeAll(Output& out, const std::vector<StreamEntry>& entries, ContainerLayout layout,
              std::FILE* file, std::string& error) {
    const size_t headerSize = layout == ContainerLayout::Current ? 8 : 4;
    std::vector<uint8_t> head(headerSize + entries.size() * kIndexEntrySize, 0);
    if (layout == ContainerLayout::Current) {
        std::memcpy(head.data(), kContainerMagic.data(), 4);
        storeLe32(head.data() + 4, static_cast<uint32_t>(entries.size()) ^ currentIndexMask);
    } else {
        storeLe32(head.data(), static_cast<uint32_t>(entries.size()) ^ legacyIndexMask);
    }
    if (!out.write(head.data(), head.size())) {
        error = std::strerror(errno);
        return false;
    }
    std::unordered_set<FileId> seen;
    for (size_t i = 0; i < entries.size(); ++i) {
        const StreamEntry& e = entries[i];
        IndexFields fields;
        fields.id = fileIdOf(e.name);
        if (!seen.insert(fields.id).second) {
            error = "duplicate entry: " + e.name;
            return false;
        }
        File in(std::fopen(e.osPath.c_str(), "rb"));
        struct stat st {};
        if (!in || ::fstat(::fileno(in.get()), &st) != 0) {
            error = "cannot read " + e.osPath + ": " + std::strerror(errno);
            return false;
        }
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        const uint64_t offset = out.written();
        const bool packed = e.kind == EntryKind::Packed || e.kind == EntryKind::Script;
        bool ok = packed ? streamPacked(in.get(), entryKey(fields.id), out, error)
                         : streamPlain(in.get(), size, e.name,
                                       e.kind == EntryKind::PlainScrambled, out, error);
        if (!ok) {
            error = e.osPath + ": " + error;
            return false;
        }
        const uint64_t stored = out.written() - offset;
        if (out.written() > UINT32_MAX || size > UINT32_MAX) {
            error = "container would exceed 4 GiB at: " + e.name;
            return false;
        }
        fields.flags = packed ? kFlagPacked
                       : e.kind == EntryKind::PlainScrambled ? kFlagScrambled
                                                              : 0;
        const bool plain = !packed;
        fields.offset = static_cast<uint32_t>(offset) ^ (plain ? plainOffsetMask(e.name) : 0);
        fields.storedSize =
            static_cast<uint32_t>(stored) ^ (plain ? plainSizeMask(e.name) : 0);
        fields.unpackedSize = static_cast<uint32_t>(size);
        encodeIndexEntry(fields, layout, head.data() + headerSize + i * kIndexEntrySize);
    }
    if (std::fseek(file, 0, SEEK_SET) != 0 ||
        std::fwrite(head.data(), 1, head.size(), file) != head.size()) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool writeArchiveStreamed(const std::string& outPath, const std::vector<StreamEntry>& entries,
                          ContainerLayout layout, std::string& error) {
    // Written beside the target and renamed over it at the end, so a failure or a crash
    // never leaves half an archive under the real name.
    std::string temp = outPath + ".tmpXXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write " + outPath + ": " + std::strerror(errno);
        return false;
    }
    std::FILE* file = ::fdopen(fd, "w+b");
    bool ok = file != nullptr;
    if (ok) {
        Output out(file);
        ok = writeAll(out, entries, layout, file, error);
        ok = (std::fflush(file) == 0 && ::fsync(fd) == 0 && ::fchmod(fd, 0644) == 0) && ok;
        ok = (std::fclose(file) == 0) && ok;
    } else {
        ::close(fd);
    }
    if (ok && ::rename(temp.c_str(), outPath.c_str()) == 0) return true;
    if (ok) error = "cannot write " + outPath + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
}

}  // namespace tsumugi::pack
