#pragma once
// Where a signed Windows program keeps its signature. Authenticode signing appends a
// certificate table after everything else in the file and points to it from the PE optional
// header's security data directory (IMAGE_DIRECTORY_ENTRY_SECURITY, entry 4), which, unlike
// the other directories, holds a file offset and a size. Between the signed bytes and the table
// the signer puts up to 7 zero bytes, since the table starts on a multiple of 8.
//
// A pure function of bytes: every header field is checked against the bytes it was given, so
// a damaged or hostile header yields nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform {

// How many bytes of a file's start the headers are looked for in. Linkers put them within the
// first kilobyte; a program whose headers lie further in is taken as unsigned.
inline constexpr std::size_t kPeHeaderBytes = 4096;
// At most this many zero bytes lie between the signed bytes and the certificate table.
inline constexpr std::size_t kMaxCertificatePadding = 7;

struct CertificateTable {
  std::uint64_t offset = 0;  // where the table starts, the end of the signed bytes with padding
  std::uint64_t size = 0;
};

// The certificate table of a PE file of `fileSize` bytes whose first bytes are `head` (the
// first kPeHeaderBytes, or the whole file when it is shorter), when its security directory is
// not empty and ends exactly at the file's end. Nothing for any other file: not a PE, headers
// cut short or contradicting themselves, no table, or a table elsewhere.
[[nodiscard]] std::optional<CertificateTable> FindCertificateTable(
    std::uint64_t fileSize, std::span<const std::uint8_t> head);

}  // namespace platform
