#pragma once
// A value each thread keeps from call to call, so that a path taken for
// every record allocates nothing once the value's buffers have grown:
//
//   struct RowTag;
//   ThreadBuffer<BasicString<Utf8>, RowTag> row;   // this thread's row
//   row->clear();
//   *row += "text";
//
// While one ThreadBuffer of a kind lives on a thread, a second one there
// (a nested call) gets a value of its own, as does one made while the
// thread ends, after the thread's values were destroyed. Each Tag names a
// kind apart, with a value of its own.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace Gorlog {

// Bytes a kept buffer may hold on to between calls: records up to about
// this size reuse their buffers (a buffer given back and taken again past
// the C library's mapping threshold, 128 KiB, would cost system calls and
// page faults on every call), and one longer record does not keep its
// memory for the thread's life.
inline constexpr std::size_t KEPT_BUFFER_BYTES = 1024 * 1024;

// Lets go of the memory of a text that grew past KEPT_BUFFER_BYTES.
template <class S>
void trimKept(S& text) {
  if (text.capacity() > KEPT_BUFFER_BYTES) S().swap(text);
}
template <class S>
void trimKept(std::vector<S>& texts) {
  for (S& text : texts) trimKept(text);
}

template <class T, class Tag>
class ThreadBuffer {
 public:
  ThreadBuffer() {
    // One lookup of the thread's state: in a library loaded at run time
    // every lookup of a thread's variable is a call, which the compiler
    // would otherwise repeat.
    State& state = threadState();
    if (!state.gone && !state.busy) {
      if (!state.value) adopt(state);
      if (state.value) {
        state.busy = true;
        m_state = &state;
        m_value = state.value;
        return;
      }
    }
    m_value = &m_own.emplace();
  }
  ~ThreadBuffer() {
    if (m_state != nullptr) m_state->busy = false;
  }
  ThreadBuffer(const ThreadBuffer&) = delete;
  ThreadBuffer& operator=(const ThreadBuffer&) = delete;

  T& operator*() { return *m_value; }
  T* operator->() { return m_value; }
  // Whether the value is the thread's, kept after this object ends (not
  // one of its own, which ends with it).
  bool isThreads() const { return m_state != nullptr; }

 private:
  // Trivially constructed and destroyed, so still readable while the
  // thread ends; the value itself is owned by Owner below.
  struct State {
    T* value;
    bool busy;
    bool gone;
  };
  // Made on the thread's first use, destroyed with the thread's other
  // variables: frees the value and marks the state gone.
  struct Owner {
    std::unique_ptr<T> value = std::make_unique<T>();
    ~Owner() {
      State& state = t_state;
      state.value = nullptr;
      state.gone = true;
    }
  };

  __attribute__((noinline)) static State& threadState() { return t_state; }

  static void adopt(State& state) {
    static thread_local Owner owner;
    state.value = owner.value.get();
  }

  static inline thread_local State t_state{};

  State* m_state = nullptr;  // the thread's, when this holds its value
  T* m_value;
  std::optional<T> m_own;
};

}  // namespace Gorlog
