/*
 * Packs the data folders into a ZIP image, signs it, and turns the image plus a delta into
 * replacement folders that a swap later moves into place. applyDelta rebuilds the new image in
 * memory and has checkImage go through all of it before touching the disk; then writeEntry fills a
 * fresh _new_part tree, which is synced and renamed to _new. swap and repair begin each folder
 * with restoreLive, which settles a run that stopped between two renames. The helpers that change
 * the disk announce it through one process-wide hook.
 */
#include "folder_update.h"

#include "update_log.h"

#include "packcore/unzipper.h"
#include "packcore/zipper.h"
#include "rsynch/rsync.h"

#include <sys/stat.h>

#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <streambuf>
#include <system_error>
#include <unistd.h>

namespace nuvex::orvo::client::folder_update {

namespace fs = std::filesystem;

namespace {

std::function<void()>& mutationHook() {
    static std::function<void()> hook;
    return hook;
}

void mutating() {
    if (auto& hook = mutationHook()) hook();
}

QString q(const fs::path& p) {
    return QString::fromStdString(p.generic_string());
}

// Reads a caller's bytes; seekable, no copy.
class ViewBuf : public std::streambuf {
public:
    // setg wants a mutable pointer, though nothing is written through it. The whole range is the
    // get area, so reading past it ends the stream; the bytes must outlive the buffer.
    ViewBuf(const char* data, std::size_t size) {
        char* p = const_cast<char*>(data);
        setg(p, p, p + size);
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
        off_type base = dir == std::ios_base::beg   ? 0
                        : dir == std::ios_base::cur ? gptr() - eback()
                                                    : egptr() - eback();
        // With 100 bytes, an offset of -20 from the end gives position 80. Position 100, the end,
        // is valid; 101 or -1 fails and leaves the read position as it was.
        off_type target = base + off;
        if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

// Appends to a vector up to a limit; past it, writing throws.
class BoundedSink : public std::streambuf {
public:
    BoundedSink(std::vector<char>& out, std::uint64_t limit) : out_(out), limit_(limit) {}

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // Checked before the insert, so the vector never grows past the limit: with a limit of 10
        // and 8 bytes held, 2 more fit and 3 throw.
        if (out_.size() + static_cast<std::uint64_t>(n) > limit_)
            throw std::length_error("the patched image is larger than " + std::to_string(limit_) + " bytes");
        out_.insert(out_.end(), s, s + n);
        return n;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        char ch = traits_type::to_char_type(c);
        xsputn(&ch, 1);
        return c;
    }

private:
    std::vector<char>& out_;
    std::uint64_t limit_;
};

// Counts and drops what is written.
class CountingSink : public std::streambuf {
public:
    std::uint64_t count = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<std::uint64_t>(n);
        return n;
    }
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) ++count;
        return traits_type::not_eof(c);
    }
};

mode_t processUmask() {
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0)
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
        return static_cast<mode_t>(022);
    }();
    return mask;
}

[[noreturn]] void throwErrno(const char* what, const fs::path& p) {
    throw fs::filesystem_error(what, p, std::error_code(errno, std::system_category()));
}

// Opening read-only works for folders as well, and syncing a folder makes its entries durable,
// such as a new file or a renamed one. errno is saved because close may overwrite it.
void syncPath(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwErrno("open", p);
    int rc = ::fsync(fd);
    int saved = errno;
    ::close(fd);
    if (rc != 0) {
        errno = saved;
        throwErrno("fsync", p);
    }
}

void makeFolder(const fs::path& p) {
    mutating();
    if (::mkdir(p.c_str(), 0755 & ~processUmask()) != 0 && errno != EEXIST) throwErrno("create_directory", p);
}

void removeAll(const fs::path& p) {
    std::error_code ec;
    // symlink_status looks at a link itself, so a dangling link is still found, and remove_all
    // deletes the link rather than its target. For a missing path the hook is not called.
    if (!fs::exists(fs::symlink_status(p, ec))) return;
    mutating();
    fs::remove_all(p);
}

void renameFolder(const fs::path& from, const fs::path& to) {
    mutating();
    fs::rename(from, to);
    // Both names lie in the same parent, so one sync makes the rename durable before the next step
    // relies on it.
    syncPath(from.parent_path());
}

// A link to a folder does not count as present.
bool present(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}

// Gives a sibling of the live folder: /opt/app/data with "_new" becomes /opt/app/data_new.
fs::path side(const fs::path& live, const char* suffix) {
    return live.parent_path() / (live.filename().string() + suffix);
}

bool isHidden(const fs::path& p) {
    auto name = p.filename().string();
    return !name.empty() && name[0] == '.';
}

std::string suffixOf(const fs::path& p) {
    auto name = p.filename().string();
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool readWhole(const fs::path& p, std::string& bytes) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        qCWarning(lcUpdate).noquote() << QStringLiteral("Can not open file: %1. Error: %2")
                                             .arg(q(p), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    std::ostringstream out;
    out << in.rdbuf();
    bytes = std::move(out).str();
    return true;
}

// Writes one file of the new tree and makes it writable, never executable.
void writeEntry(const zip::Unzipper& image, const std::u16string& name, const fs::path& target) {
    // Collects the missing parents upwards to the first that exists, then creates them outermost
    // first. For sub/a/f.txt in an empty tree it collects sub/a and sub, and makes sub before
    // sub/a.
    std::vector<fs::path> missing;
    for (fs::path p = target.parent_path(); !fs::exists(fs::symlink_status(p)); p = p.parent_path())
        missing.push_back(p);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) makeFolder(*it);
    mutating();
    // O_NOFOLLOW|O_EXCL: the tree is fresh, so a file already there or a
    // link in its place is an error rather than something to write through.
    int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644 & ~processUmask());
    if (fd < 0) throwErrno("open", target);
    struct FdSink : std::streambuf {
        int fd;
        explicit FdSink(int f) : fd(f) {}
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            std::streamsize done = 0;
            while (done < n) {
                auto w = ::write(fd, s + done, static_cast<std::size_t>(n - done));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    throwErrno("write", "");
                }
                done += w;
            }
            return n;
        }
        int_type overflow(int_type c) override {
            if (!traits_type::eq_int_type(c, traits_type::eof())) {
                char ch = traits_type::to_char_type(c);
                xsputn(&ch, 1);
            }
            return traits_type::not_eof(c);
        }
    } sink(fd);
    std::ostream out(&sink);
    // Without this mask the stream would catch an exception thrown in the sink and only set
    // badbit, so a failed write could go unnoticed.
    out.exceptions(std::ios::badbit | std::ios::failbit);
    try {
        image.readFileContent(name, out);
        // The content must be on disk before the folder is renamed, or a power loss could leave a
        // _new folder with empty files.
        if (::fsync(fd) != 0) throwErrno("fsync", target);
        // The umask of the moment may differ from the one at creation.
        if (::fchmod(fd, 0644 & ~processUmask()) != 0) throwErrno("permissions", target);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) throwErrno("close", target);
}

void syncTree(const fs::path& root) {
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.symlink_status().type() == fs::file_type::directory) syncPath(e.path());
    syncPath(root);
}

}  // namespace

void setMutationHook(std::function<void()> hook) {
    mutationHook() = std::move(hook);
}

std::vector<char> packImage(const Settings& settings) {
    // The set sorts the names, so the image does not depend on the order in which the file system
    // lists them, and a folder listed twice adds its files once.
    std::set<std::string> names;
    for (const auto& d : settings.dataDirectories) {
        fs::path folder = settings.base / d;
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        // Entries are named by the last path component and read back as base/name, so a data
        // directory must be a single name directly below the base.
        const std::string top = folder.filename().string();
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const auto& entry = *it;
            if (isHidden(entry.path())) {
                // Skipping the entry alone would still descend into the hidden folder.
                if (entry.is_directory()) it.disable_recursion_pending();
                continue;
            }
            std::error_code fileEc;
            // This test follows links: a link to a file is packed as that file, while the walk
            // does not enter linked folders. Pipes and sockets are left out.
            if (!entry.is_regular_file(fileEc)) continue;
            auto suffix = suffixOf(entry.path());
            if (std::find(settings.ignoreExtensions.begin(), settings.ignoreExtensions.end(), suffix) !=
                settings.ignoreExtensions.end())
                continue;
            if (::access(entry.path().c_str(), R_OK) != 0) {
                qCWarning(lcUpdate).noquote()
                    << QStringLiteral("Can not open file: %1. Error: %2")
                           .arg(q(entry.path()), QString::fromLocal8Bit(std::strerror(errno)));
                continue;
            }
            names.insert(top + "/" + entry.path().lexically_relative(folder).generic_string());
        }
    }
    std::vector<char> image;
    {
        std::stringstream buffer(std::ios::in | std::ios::out | std::ios::binary);
        zip::Zipper zipper(buffer, zip::ZipType::Zip, true);
        std::string bytes;
        for (const auto& name : names) {
            if (!readWhole(settings.base / name, bytes)) continue;
            ViewBuf view(bytes.data(), bytes.size());
            std::istream content(&view);
            zipper.addFile(name, content, settings.compress, true);
        }
        zipper.finish();
        auto text = std::move(buffer).str();
        image.assign(text.begin(), text.end());
    }
    return image;
}

std::string signImage(const std::vector<char>& image) {
    ViewBuf view(image.data(), image.size());
    std::istream in(&view);
    std::ostringstream sig;
    rsync::sign(in, sig);
    return std::move(sig).str();
}

// With "data" as a data folder, "data/a.txt" passes, while "data", "data/", "data//a.txt",
// "/data/a.txt" and "data/../a.txt" are refused.
bool isAcceptedName(const std::string& name, const std::vector<std::string>& dataDirectories) {
    if (name.empty() || name.front() == '/') return false;
    std::vector<std::string> segments;
    std::size_t start = 0;
    for (;;) {
        auto slash = name.find('/', start);
        segments.push_back(
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // A NUL is refused because system calls end a path there, so the file opened would not be the
    // name checked.
    for (const auto& s : segments)
        if (s.empty() || s == "." || s == ".." || s.find('\0') != std::string::npos) return false;
    return segments.size() >= 2 && std::find(dataDirectories.begin(), dataDirectories.end(),
                                             segments.front()) != dataDirectories.end();
}

std::optional<std::vector<ImageEntry>> checkImage(const zip::Unzipper& image,
                                                  const std::vector<std::string>& dataDirectories) {
    std::vector<ImageEntry> entries;
    for (const auto& name : image.getFileNames()) {
        std::string utf8 = QString::fromStdU16String(name).toStdString();
        if (!isAcceptedName(utf8, dataDirectories)) {
            qCWarning(lcUpdate).noquote() << "refused update image: entry" << QString::fromStdString(utf8)
                                          << "lies outside the data folders";
            return std::nullopt;
        }
        entries.push_back({name, std::move(utf8)});
    }
    // The content is read only to make the unzipper go through it, and the bytes are dropped. An
    // accepted entry is thus unpacked twice, here and in writeEntry.
    for (const auto& entry : entries) {
        CountingSink counter;
        std::ostream out(&counter);
        image.readFileContent(entry.name, out);
    }
    return entries;
}

bool applyDelta(const Settings& settings, const std::vector<char>& basis, const std::vector<char>& delta,
                bool& hasEntries) {
    hasEntries = false;
    std::vector<char> patched;
    {
        ViewBuf deltaView(delta.data(), delta.size());
        ViewBuf basisView(basis.data(), basis.size());
        std::istream deltaIn(&deltaView);
        std::istream basisIn(&basisView);
        BoundedSink sink(patched, kMaxImageSize);
        std::ostream out(&sink);
        // Lets the sink's length_error reach the caller; otherwise the stream would swallow it.
        out.exceptions(std::ios::badbit);
        rsync::applyPatch(deltaIn, basisIn, out);
    }
    ViewBuf imageView(patched.data(), patched.size());
    std::istream imageIn(&imageView);
    zip::Unzipper image(imageIn, zip::CyrillicEncoding::Oem);
    // Every name and every entry's content first: one bad entry refuses the
    // whole image before anything is written.
    auto checked = checkImage(image, settings.dataDirectories);
    // A refused image held at least one entry, the one with the refused name, so it counts as
    // having entries although the result is false.
    hasEntries = !checked || !checked->empty();
    if (!checked || checked->empty()) return false;
    const auto& entries = *checked;

    // Only folders named by some entry are rebuilt: entries data/a, data/b and lib/c give data and
    // lib. A data folder without entries keeps its live tree, while a rebuilt one will hold just
    // the image's files.
    std::vector<std::string> touched;
    for (const auto& [name, utf8] : entries) {
        auto top = utf8.substr(0, utf8.find('/'));
        if (std::find(touched.begin(), touched.end(), top) == touched.end()) touched.push_back(top);
    }
    for (const auto& top : touched) {
        fs::path part = side(settings.base / top, "_new_part");
        removeAll(part);
        makeFolder(part);
    }
    for (const auto& [name, utf8] : entries) {
        auto slash = utf8.find('/');
        fs::path target = side(settings.base / utf8.substr(0, slash), "_new_part") / utf8.substr(slash + 1);
        writeEntry(image, name, target);
    }
    // Starts only after every entry of every folder is written, so a write error creates no _new
    // folder. An older _new is removed just before the rename, because rename cannot replace a
    // folder that is not empty.
    for (const auto& top : touched) {
        fs::path live = settings.base / top;
        fs::path part = side(live, "_new_part");
        fs::path fresh = side(live, "_new");
        syncTree(part);
        removeAll(fresh);
        renameFolder(part, fresh);
    }
    return true;
}

namespace {

// A missing live folder comes back: forward from _new (complete by
// construction), else back from _old.
void restoreLive(const fs::path& live) {
    if (present(live)) return;
    fs::path fresh = side(live, "_new");
    fs::path old = side(live, "_old");
    // Both side folders can exist when a swap stopped between its two renames; taking _new first
    // completes that swap.
    if (present(fresh)) {
        renameFolder(fresh, live);
    } else if (present(old)) {
        renameFolder(old, live);
    }
}

}  // namespace

void repair(const Settings& settings) {
    for (const auto& d : settings.dataDirectories) {
        fs::path live = settings.base / d;
        restoreLive(live);
        removeAll(side(live, "_new_part"));
        if (!present(live)) continue;
        // Also discards an update that applyDelta prepared and no swap has taken yet, so a repair
        // between the two loses it.
        removeAll(side(live, "_new"));
        removeAll(side(live, "_old"));
    }
}

namespace {

// A side folder that will not go is left for the next round: the live
// folder is complete either way.
void removeLeftover(const fs::path& p) {
    try {
        removeAll(p);
    } catch (const fs::filesystem_error& e) {
        qCCritical(lcUpdate).noquote()
            << "Ошибка при удалении папки " + q(p) + ": " + QString::fromLocal8Bit(e.what());
    }
}

}  // namespace

// Folders are swapped one after another, so a stop between two of them leaves the first new and
// the second old until the next swap. The result is true also when there was nothing to swap.
bool swap(const Settings& settings) {
    for (const auto& d : settings.dataDirectories) {
        fs::path live = settings.base / d;
        fs::path fresh = side(live, "_new");
        fs::path old = side(live, "_old");
        // If an earlier swap stopped after moving live to _old, this moves _new to live; the test
        // for _new below then fails and only the cleanup remains.
        restoreLive(live);
        // _old has to be gone before live can be renamed to it. If it stays with files in it, the
        // rename below throws and live remains where it is.
        if (present(live)) removeLeftover(old);
        if (present(fresh)) {
            if (present(live)) renameFolder(live, old);
            renameFolder(fresh, live);
            removeLeftover(old);
        }
        removeLeftover(side(live, "_new_part"));
    }
    return true;
}

}  // namespace nuvex::orvo::client::folder_update
