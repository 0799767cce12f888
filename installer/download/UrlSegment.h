#pragma once

#include <string>

// The text as one URL path segment: its UTF-8 bytes, each byte other than
// A-Z a-z 0-9 - . _ ~ written as %XX, and "." or ".." written with their dots
// encoded, so that no text can add, leave or climb a segment of the URL.
std::wstring EncodePathSegment(const std::wstring& text);
