// Whether standard output or error shares standard input's offset, asked
// once for each and used by every writer to them (man exercicios and
// docs/design.md, One file as input and output).
#ifndef EXERCICIOS_SHARING_H
#define EXERCICIOS_SHARING_H

namespace common {

// True when descriptor (standard output or error) shares standard input's
// offset, so that what goes there is written at the file's end. Asked of
// the platform at the first call for each descriptor.
bool writes_at_input_end(int descriptor) noexcept;

}  // namespace common

#endif
