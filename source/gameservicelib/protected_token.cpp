/*
 * Turns a token into printable encrypted text and back, under a key kept in a file. Seal and Open
 * both get the key through LoadKey, which checks and reads the file once and then reuses the bytes
 * in mKey; only Seal lets it call CreateKey when the file is missing. Both directions must agree
 * on the blob's layout of nonce, ciphertext and tag, and on the associated data, or nothing sealed
 * before will open.
 */
#include "gameservicelib/protected_token.h"

#include "util/base64.h"
#include "util/logger.h"
#include "zarn_sys/atomic_file.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr const char* kSealedPrefix = "zpt1:";
// Must equal the length of the prefix text, since IsSealed compares and Open cuts by this number.
constexpr size_t kSealedPrefixLength = 5;
// AES-256 takes a key of exactly this size, and mKey in the class must hold as many bytes.
constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
// Binds a sealed value to its use: a blob sealed for something else under the same key does not open here.
constexpr const char kAssociatedData[] = "quorlan login token";

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

bool ReadAll(int fd, unsigned char* out, size_t count)
{
    // A read may return fewer bytes than asked, so it is repeated until the count is reached. A
    // signal only causes a retry; a file that ends early is a failure.
    size_t done = 0;
    while (done < count)
    {
        const ssize_t got = read(fd, out + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* data, size_t count)
{
    // Partial writes are continued from where they stopped; a write that moves nothing fails
    // instead of looping forever.
    size_t done = 0;
    while (done < count)
    {
        const ssize_t put = write(fd, data + done, count - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

} // namespace

TokenProtector::TokenProtector(std::string keyFilePath) : mKeyFilePath(std::move(keyFilePath)) {}

TokenProtector::~TokenProtector()
{
    OPENSSL_cleanse(mKey, sizeof(mKey));
}

bool TokenProtector::IsSealed(const std::string& text)
{
    // Text shorter than the prefix compares as unequal, so an empty string is simply not sealed.
    return text.compare(0, kSealedPrefixLength, kSealedPrefix) == 0;
}

bool TokenProtector::LoadKey(bool create)
{
    // Once loaded, the key stays for the life of the object; later changes to the file are not
    // noticed.
    if (mHaveKey)
        return true;
    if (mKeyFilePath.empty())
        return false;
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
    // O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = open(mKeyFilePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        // For Open, a missing key file is an ordinary failure without a log line: a new key could
        // not open old text anyway.
        if (errno == ENOENT)
            return create && CreateKey();
        LogPrintf(LogLevel_Error, LogChannel_General, "Login token key '%s' cannot be opened: %s", mKeyFilePath.c_str(),
                  std::strerror(errno));
        return false;
    }
    struct stat info = {};
    // Checked on the open descriptor, not the path, so the file examined is the one read below
    // even if the path is replaced in between.
    const bool safe = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                      (info.st_mode & (S_IRWXG | S_IRWXO)) == 0 && info.st_size == static_cast<off_t>(kKeyBytes);
    if (!safe)
    {
        close(fd);
        LogPrintf(LogLevel_Error, LogChannel_General,
                  "Login token key '%s' is not a private key file of this user; it is not used", mKeyFilePath.c_str());
        return false;
    }
    mHaveKey = ReadAll(fd, mKey, kKeyBytes);
    close(fd);
    if (!mHaveKey)
    {
        // A read that failed halfway may have left part of the key behind.
        OPENSSL_cleanse(mKey, sizeof(mKey));
        LogPrintf(LogLevel_Error, LogChannel_General, "Login token key '%s' cannot be read", mKeyFilePath.c_str());
    }
    return mHaveKey;
}

bool TokenProtector::CreateKey()
{
    unsigned char key[kKeyBytes];
    if (RAND_bytes(key, static_cast<int>(kKeyBytes)) != 1)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "No random bytes for a login token key");
        return false;
    }
    // Written whole under a private name first and then linked into place, so that no reader ever sees a
    // partial key and two processes starting at once agree on one key.
    const std::string temporary = mKeyFilePath + "." + std::to_string(getpid()) + ".tmp";
    // Removes what a crashed process with the same id may have left; O_EXCL would otherwise refuse
    // to create the file.
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
    {
        OPENSSL_cleanse(key, sizeof(key));
        LogPrintf(LogLevel_Error, LogChannel_General, "Login token key '%s' cannot be created: %s",
                  mKeyFilePath.c_str(), std::strerror(errno));
        return false;
    }
    // The umask can take bits away from the mode given to open, so fchmod sets exactly 0600. The
    // fsync comes before the link, so the final name is not given to data that has yet to reach
    // the disk.
    bool written = fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, key, kKeyBytes) && fsync(fd) == 0;
    // The close stands first in the condition so that it runs even after a failed write.
    written = close(fd) == 0 && written;
    bool placed = false;
    bool lostRace = false;
    if (written)
    {
        // Unlike rename, link never replaces an existing file: an overwritten key would make every
        // token sealed under it unreadable. EEXIST therefore means another process was first.
        placed = link(temporary.c_str(), mKeyFilePath.c_str()) == 0;
        lostRace = !placed && errno == EEXIST;
    }
    // Removes only the temporary name; after a successful link the data lives on under the key's
    // path.
    unlink(temporary.c_str());
    if (placed)
    {
        zarn::SyncParentDirectory(mKeyFilePath.c_str());
        std::memcpy(mKey, key, kKeyBytes);
        mHaveKey = true;
    }
    OPENSSL_cleanse(key, sizeof(key));
    // The winner's key passes the same checks as any other, and false keeps the two methods from
    // calling each other in a circle.
    if (lostRace)
        return LoadKey(false);
    if (!placed)
        LogPrintf(LogLevel_Error, LogChannel_General, "Login token key '%s' cannot be written", mKeyFilePath.c_str());
    return placed;
}

bool TokenProtector::Seal(const std::string& token, std::string& sealed)
{
    sealed.clear();
    if (!LoadKey(true))
        return false;
    // A token of 100 bytes takes 12 + 100 + 16 = 128 bytes before base64.
    std::vector<unsigned char> blob(kNonceBytes + token.size() + kTagBytes);
    unsigned char* nonce = blob.data();
    unsigned char* cipherText = nonce + kNonceBytes;
    unsigned char* tag = cipherText + token.size();
    // Each sealing needs a fresh nonce, because GCM loses its protection when one is reused under
    // the same key. Sealing the same token twice thus gives different text.
    if (RAND_bytes(nonce, static_cast<int>(kNonceBytes)) != 1)
        return false;

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The order matters: cipher, nonce length, then key and nonce. A null output marks the input
    // as associated data, which must precede the token; sizeof less one leaves out its terminator.
    const bool ok =
        context != nullptr && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, mKey, nonce) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kAssociatedData),
                          static_cast<int>(sizeof(kAssociatedData) - 1)) == 1 &&
        EVP_EncryptUpdate(context.get(), cipherText, &length, reinterpret_cast<const unsigned char*>(token.data()),
                          static_cast<int>(token.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), cipherText + length, &finalLength) == 1 &&
        static_cast<size_t>(length + finalLength) == token.size() &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag) == 1;
    if (!ok)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "The login token could not be sealed");
        return false;
    }
    sealed = kSealedPrefix + Base64Encode(blob.data(), blob.size());
    return true;
}

bool TokenProtector::Open(const std::string& sealed, std::string& token)
{
    token.clear();
    if (!IsSealed(sealed))
        return false;
    const std::string_view encoded = std::string_view(sealed).substr(kSealedPrefixLength);
    std::vector<uint8_t> blob = Base64Decode(encoded);
    // The decoder stops quietly at the first foreign character; sealed text is canonical base64 throughout.
    if (blob.size() < kNonceBytes + kTagBytes || Base64Encode(blob.data(), blob.size()) != encoded)
        return false;
    if (!LoadKey(false))
        return false;
    // A blob of 128 bytes gives 128 - 12 - 16 = 100; the smallest one accepted, 28 bytes, gives 0.
    const size_t textLength = blob.size() - kNonceBytes - kTagBytes;
    unsigned char* nonce = blob.data();
    unsigned char* cipherText = nonce + kNonceBytes;
    unsigned char* tag = cipherText + textLength;
    // The spare byte keeps data() from being null for an empty text; OpenSSL would take a null
    // output to mean associated data.
    std::vector<unsigned char> plain(textLength + 1);

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The tag has to be set before the final call, which verifies it. Until that succeeds the
    // decrypted bytes are unproven, so the token is filled in only afterwards.
    const bool ok =
        context != nullptr && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, mKey, nonce) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kAssociatedData),
                          static_cast<int>(sizeof(kAssociatedData) - 1)) == 1 &&
        EVP_DecryptUpdate(context.get(), plain.data(), &length, cipherText, static_cast<int>(textLength)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag) == 1 &&
        EVP_DecryptFinal_ex(context.get(), plain.data() + length, &finalLength) == 1 &&
        static_cast<size_t>(length + finalLength) == textLength;
    if (ok)
        token.assign(reinterpret_cast<const char*>(plain.data()), textLength);
    // Done on failure too, since decryption writes its output before the tag is verified.
    OPENSSL_cleanse(plain.data(), plain.size());
    return ok;
}
