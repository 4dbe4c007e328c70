/*
 * Keeps the throw for an empty Rc::Pointer out of line, so the counting templates need no
 * exception header.
 */
#include "rc/ref_count.h"

#include "lang/exception.h"

#define LANG_SOURCE_FILE "gorlog/rc/ref_count.cpp"

namespace Rc::Private {

void throwNullPointer(const std::type_info& type) {
  LANG_THROW(LANG_SOURCE_FILE, "operator->",
             Lang::NullPointerException(type, Lang::Exception::defaultLocation()));
}

}  // namespace Rc::Private
