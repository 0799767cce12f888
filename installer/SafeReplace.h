#pragma once

#include <string>

// Every file reaches its final name all or nothing: it is written beside it
// under a temporary name of ours, flushed to the disk and closed, and only
// then renamed over the final name in one step. Until then the file at the
// final name is untouched; a power cut or a killed run leaves either the old
// file or the whole new one there, and at most a temporary beside it.

// The temporary of a final path: in the same folder, "~" + the file's name +
// ".MoriVane.tmp", a name that no installed file has and that marks it ours.
std::wstring TemporaryFor(const std::wstring& finalPath);

// Removes a temporary that an interrupted run left behind (read-only too, as
// a copy from CD media is until we clear it). Failure is not reported: a
// temporary held by a running installer stays with it.
void RemoveTemporary(const std::wstring& temporary);

// Renames the flushed and closed temporary to the destination, over an
// existing file only when replacing. A read-only destination is made writable
// first: only a file the user agreed to replace comes here. Throws os::Error.
void MoveIntoPlace(const std::wstring& temporary, const std::wstring& destination, bool replace);

// CopyFileW of the source to the temporary, which is then made writable (a
// copy from CD media would keep the read-only attribute), flushed and moved
// into place. False on any failure, the temporary removed again.
bool CopyIntoPlace(const std::wstring& source, const std::wstring& destination, bool replace,
                   const std::wstring& temporary);
