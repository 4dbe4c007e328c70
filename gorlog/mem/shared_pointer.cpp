/*
 * Raises the null-dereference errors for both pointer templates in one compiled place, so their
 * headers need only declarations and do not include the exception header.
 */
#include "mem/shared_pointer.h"

#include "lang/exception.h"

#define LANG_SOURCE_FILE "gorlog/mem/shared_pointer.cpp"

namespace Mem::Private {

void throwNullArrow(const std::type_info& type) {
  LANG_THROW(LANG_SOURCE_FILE, "operator->",
             Lang::NullPointerException(type, Lang::Exception::defaultLocation()));
}

void throwNullStar(const std::type_info& type) {
  LANG_THROW(LANG_SOURCE_FILE, "operator*",
             Lang::NullPointerException(type, Lang::Exception::defaultLocation()));
}

}  // namespace Mem::Private
