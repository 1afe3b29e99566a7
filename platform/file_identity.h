// Whether two names lead to one file: what every program asks before it
// writes, so that no output is ever one of its inputs. The converter's
// platform layer and the companion tools share this one answer.
#pragma once

// 1 when both names lead to one existing file: the same name, or a link
// to it (the same device and file; on Windows the same volume serial number
// and file index). 0 otherwise, a missing file included.
int file_same(const char* first, const char* second);

// 1 when the two names name one file whether or not it exists: the same
// place once spelt alike (absolute, without empty or "." components; "./y"
// and "y", "a//x" and "a/x"); on Windows the same full path in any letter
// case. 0 otherwise.
int file_names_same(const char* first, const char* second);
