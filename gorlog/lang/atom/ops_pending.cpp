// Tables of the operations whose cells are not written yet: every cell of
// these tables gives Empty (the generic Op<L, R>::execute). Each family
// that adds its cells specialises Op<L, R> in its own file (ops_add.cpp,
// ops_shift.cpp, ...), includes binary_dispatch_impl.h there and moves its
// instantiation line from here to that file.

#include "lang/atom/binary_dispatch.h"
#include "lang/atom/binary_dispatch_impl.h"

namespace Lang {

template struct BinaryDispatch<Divide>;
template struct BinaryDispatch<Modulus>;

}  // namespace Lang
