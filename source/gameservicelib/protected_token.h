#pragma once
// Keeping the login token at rest without ever writing it in the clear. A token is sealed with AES-256-GCM
// under a random key that belongs to the current user: a file of 32 bytes, created on first use with mode
// 0600 and refused afterwards unless it is still a regular file of this user that nobody else can read.
// The sealed form is text ("zpt1:" followed by base64 of nonce, ciphertext and tag), so it fits an ini
// value; a token itself never holds a ':', which tells sealed values from plain ones written by older
// builds.
//
// Nothing here logs the token or any part of it.

#include <string>

class TokenProtector
{
public:
    // The key file's disk path; nothing is touched until a token is sealed or opened.
    explicit TokenProtector(std::string keyFilePath);
    // Wipes the key from memory.
    ~TokenProtector();
    TokenProtector(const TokenProtector&) = delete;
    TokenProtector& operator=(const TokenProtector&) = delete;

    // The sealed text, or false (with a log line) when no usable key exists or can be made.
    bool Seal(const std::string& token, std::string& sealed);
    // The token inside sealed text; false for text that is not sealed, was sealed under another key or
    // was altered.
    bool Open(const std::string& sealed, std::string& token);

    static bool IsSealed(const std::string& text);

    const std::string& GetKeyFilePath() const { return mKeyFilePath; }

private:
    // Loads the key, creating it when no file exists and create is set; false when the file is unsafe or
    // unreadable.
    bool LoadKey(bool create);
    bool CreateKey();

    std::string mKeyFilePath;
    unsigned char mKey[32] = {};
    bool mHaveKey = false;
};
