#pragma once

#include <memory>
#include <string>

#include "os/Folder.h"

// Every file reaches its final name all or nothing: it is written beside it
// under a temporary name of ours, flushed to the disk and closed, and only
// then renamed over the final name in one step. Until then the file at the
// final name is untouched; a power cut or a killed run leaves either the old
// file or the whole new one there, and at most a temporary beside it. Every
// step goes through the held folder, so no name is ever followed elsewhere.

// The temporary of a file's name (or path): "~" + the name + "." + this run's
// random part + ".MoriVane.tmp", in the same folder: a name that no installed
// file has, that marks it ours, and that nobody can foresee, so that nothing
// planted beforehand can stand in its way.
std::wstring TemporaryFor(const std::wstring& name);
// Whether an entry's name is a temporary of the file name made by any run
// (this one, an earlier one, or a version whose temporaries had no random
// part).
bool IsTemporaryOf(const std::wstring& entry, const std::wstring& name);

// Removes what an interrupted run left under the temporary name (the name
// itself: a link goes as a link). Failure is not reported: a temporary held
// by a running installer stays with it.
void RemoveTemporary(os::Folder& folder, const std::wstring& temporary);

// A new, empty temporary, after removing a leftover of its name; made so
// that it cannot be anything that was there before. Throws os::Error.
std::unique_ptr<os::WritableFile> CreateTemporary(os::Folder& folder,
                                                  const std::wstring& temporary);

// Renames the flushed and closed temporary to the name, over an existing
// file only when replacing. A read-only file there is made writable first
// (only a file the user agreed to replace comes here) and made read-only
// again when the rename fails. Throws os::Error.
void MoveIntoPlace(os::Folder& folder, const std::wstring& temporary, const std::wstring& name,
                   bool replace);

// The source's whole content into the file, which is then flushed and
// closed (closed also when the copy fails). Throws os::Error.
void CopyContent(os::ReadableFile& source, os::WritableFile& file);

// The source's content into the temporary, which is then flushed, closed and
// moved into place. False on any failure, the temporary removed again.
bool CopyIntoPlace(os::ReadableFile& source, os::Folder& folder, const std::wstring& name,
                   bool replace, const std::wstring& temporary);

// The last part of a path: the name within its folder.
std::wstring NameOf(const std::wstring& path);
// The path without its last part and the backslash before it.
std::wstring FolderOf(const std::wstring& path);
