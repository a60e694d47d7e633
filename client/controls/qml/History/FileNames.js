// Names that data from the server give to files and folders on this
// machine: one path segment, never an existing file.
.pragma library

// The last segment of `name` with separators and control characters
// replaced, so that "../x" or "a/b" cannot leave the chosen folder.
function safeName(name) {
    var text = name === undefined || name === null ? "" : String(name)
    var parts = text.split(/[\/\\]/)
    var last = parts[parts.length - 1]
    last = last.replace(/[\u0000-\u001f\u007f:*?"<>|]/g, "_")
    if (last === "" || last === "." || last === "..")
        return "_"
    return last
}

// `path`, or the first of "path(1)", "path(2)" ... that does not exist;
// for a file the number goes before its extension.
function freePath(exists, path, isFile) {
    if (!exists(path))
        return path
    var slash = path.lastIndexOf("/")
    var dot = isFile ? path.lastIndexOf(".") : -1
    var stem = dot > slash + 1 ? path.substring(0, dot) : path
    var ext = dot > slash + 1 ? path.substring(dot) : ""
    for (var n = 1;; ++n) {
        var candidate = stem + "(" + n + ")" + ext
        if (!exists(candidate))
            return candidate
    }
}
