#pragma once
// Memory probes of the system services.
//
//   int count = 0;
//   System::Memory::isValidWritePtr(&count, sizeof count);   // true
//   System::Memory::isValidWritePtr(nullptr, 4);              // false

namespace System {

class Memory {
 public:
  // isValidWritePtr()
  // False when size is 0 or when the kernel reports [address, address + size)
  // as a bad address for writing (a null address included); true otherwise.
  // Probing never changes the memory's contents and never throws.
  static bool isValidWritePtr(void* address, unsigned long long size) noexcept;
  // isValidReadPtr()
  // False when size is 0 or when the kernel reports a byte of
  // [address, address + size) as a bad address for reading; read-only
  // memory passes. Never throws.
  static bool isValidReadPtr(const void* address, unsigned long long size) noexcept;
};

namespace Private {
// The probe used where the kernel refuses process_vm_readv: the bytes make a
// round trip through a pipe. Same answers as isValidWritePtr for size > 0.
bool probeThroughPipe(void* address, unsigned long long size) noexcept;
// The same for reading: the bytes are written into a pipe and drained.
bool probeReadThroughPipe(const void* address, unsigned long long size) noexcept;
}  // namespace Private

}  // namespace System
