/*
 * Empties a whole record, its reserved bytes and request flag included.
 */
#include "core/vxt/vxt_req.h"

namespace vxt {

void clear(VXT_REQ& record) {
    record.bytes.fill(0);
}

}  // namespace vxt
