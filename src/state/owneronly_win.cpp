/*
 * Builds a one-entry access list for the account the process runs as and puts it on a folder,
 * while files rely on inheriting that entry. currentUser returns the raw TOKEN_USER bytes, empty
 * on failure, and restrictfolder points into them for the SID, so the buffer must outlive the
 * building of the list.
 */
#include "state/owneronly.h"

#include <QDir>
#include <QFileDevice>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>
#include <aclapi.h>

namespace state {

namespace {
// The user this process runs as, from its access token.
std::vector<unsigned char> currentUser()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    // The first call only asks for the size, as a SID varies in length; if it gives none, size
    // stays 0 and the result is empty.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size);
    const bool ok = size > 0 && ::GetTokenInformation(token, TokenUser, info.data(), size, &size);
    ::CloseHandle(token);
    return ok ? info : std::vector<unsigned char>{};
}
} // namespace

bool restrictfolder(const QString &folder)
{
    const std::vector<unsigned char> user = currentUser();
    if (user.empty())
        return false;
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = FILE_ALL_ACCESS;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName =
        static_cast<LPWSTR>(reinterpret_cast<const TOKEN_USER *>(user.data())->User.Sid);
    PACL acl = nullptr;
    if (::SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS)
        return false;
    // SetEntriesInAclW allocates the list with LocalAlloc, so LocalFree must release it, whether
    // or not the call below succeeds.
    const std::unique_ptr<ACL, decltype(&::LocalFree)> owned(acl, &::LocalFree);
    // Protected: nothing is inherited from the folders above.
    std::wstring path = QDir::toNativeSeparators(folder).toStdWString();
    return ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
}

bool restrictfile(QFileDevice &)
{
    // Inherited from its folder: the user's profile, or a folder made above.
    return true;
}

} // namespace state
