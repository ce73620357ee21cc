/*
 * Decides from a described owner and access list whether anyone but administrators could change an
 * object, and by comparing text alone whether one path lies inside another.
 */
#include "platform/folder_rights.h"

#include <cwctype>

namespace platform {
namespace {

bool isAdministrative(Trustee trustee) { return trustee != Trustee::other; }

wchar_t folded(wchar_t c, bool ignoreCase) {
    if (c == L'\\') return L'/';
    return ignoreCase ? static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))) : c;
}

}  // namespace

std::string changeableBy(const ObjectSecurity& security, const std::string& what) {
    if (!isAdministrative(security.owner)) return what + " is not owned by an administrator";
    if (!security.hasDacl) return what + " has no access list: anyone may change it";
    for (const AccessEntry& entry : security.entries) {
        if (!entry.allows || entry.inheritOnly || isAdministrative(entry.trustee)) continue;
        // One shared bit is enough: deleteChild (0x0040) alone refuses, while readAndExecute
        // (0x001200A9) has no bit in common with `changing` and passes.
        if ((entry.mask & access_right::changing) != 0)
            return what + " may be changed by users other than administrators";
    }
    return {};
}

bool liesInside(const std::wstring& inner, const std::wstring& outer, bool ignoreCase) {
    std::wstring base = outer;
    while (base.size() > 1 && (base.back() == L'/' || base.back() == L'\\')) base.pop_back();
    if (base.empty() || inner.size() < base.size()) return false;
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (folded(inner[i], ignoreCase) != folded(base[i], ignoreCase)) return false;
    }
    if (inner.size() == base.size()) return true;
    // A separator has to follow the common part, so /data/apple does not lie inside /data/app. The
    // root "/" keeps its separator above and therefore needs no second one.
    const wchar_t next = inner[base.size()];
    return next == L'/' || next == L'\\' || base.back() == L'/' || base.back() == L'\\';
}

}  // namespace platform
