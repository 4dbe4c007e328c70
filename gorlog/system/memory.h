#pragma once
// Memory probes of the system services.
//
//   int count = 0;
//   System::Memory::isValidWritePtr(&count, sizeof count);   // true
//   System::Memory::isValidWritePtr(nullptr, 4);              // false

#include <cstdint>

namespace System {

class Memory {
 public:
  // isValidWritePtr()
  // False when size is 0, when [address, address + size) runs past the end
  // of the address space, when a page of it is not mapped writable (as
  // /proc/self/maps tells) or when the kernel cannot read a byte of it (a
  // null address included); true otherwise. Looks at nothing outside the
  // range, never writes it and never throws.
  static bool isValidWritePtr(void* address, unsigned long long size) noexcept;
  // isValidReadPtr()
  // False when size is 0, when the range runs past the end of the address
  // space or when the kernel reports a byte of [address, address + size)
  // as a bad address for reading; read-only memory passes. Never throws.
  static bool isValidReadPtr(const void* address, unsigned long long size) noexcept;
};

namespace Private {
// The read probe used where the kernel refuses process_vm_readv: the bytes
// are written into a pipe and drained.
bool probeReadThroughPipe(const void* address, unsigned long long size) noexcept;

enum class MapAnswer { Yes, No, Unknown };
// Whether every page from first to last (both included) is mapped writable;
// Unknown when /proc/self/maps cannot be read.
MapAnswer isMappedWritable(std::uintptr_t first, std::uintptr_t last) noexcept;
}  // namespace Private

}  // namespace System
