// The login token at rest: sealed under the user's private key, opened only with that key and unaltered.

#include "gameservicelib/protected_token.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const std::string kToken = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJwbGF5ZXIifQ.c2VjcmV0LXNpZ25hdHVyZQ";

class ProtectedTokenTest : public ::testing::Test
{
protected:
    std::string KeyPath() const { return (mDir.Path() / "login_token.key").string(); }

    std::string Seal(const std::string& token)
    {
        TokenProtector protector(KeyPath());
        std::string sealed;
        EXPECT_TRUE(protector.Seal(token, sealed));
        return sealed;
    }

    bool Open(const std::string& sealed, std::string& token)
    {
        TokenProtector protector(KeyPath());
        return protector.Open(sealed, token);
    }

    zarntest::TempDir mDir;
};

TEST_F(ProtectedTokenTest, SealedTokenOpensAgainAndHoldsNoPartOfIt)
{
    const std::string sealed = Seal(kToken);
    EXPECT_TRUE(TokenProtector::IsSealed(sealed));
    EXPECT_FALSE(TokenProtector::IsSealed(kToken));
    for (const std::string& part : {kToken.substr(0, 12), kToken.substr(20, 12), kToken.substr(kToken.size() - 12)})
        EXPECT_EQ(sealed.find(part), std::string::npos) << part;
    std::string opened;
    ASSERT_TRUE(Open(sealed, opened));
    EXPECT_EQ(opened, kToken);
    // A fresh nonce each time: the same token never gives the same text twice.
    EXPECT_NE(Seal(kToken), sealed);
}

TEST_F(ProtectedTokenTest, KeyFileIsPrivateToTheUser)
{
    Seal(kToken);
    struct stat info = {};
    ASSERT_EQ(lstat(KeyPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    EXPECT_EQ(info.st_uid, geteuid());
    // No temporary file is left beside it.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(mDir.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

TEST_F(ProtectedTokenTest, AlteredOrForeignTextDoesNotOpen)
{
    const std::string sealed = Seal(kToken);
    std::string flipped = sealed;
    flipped[sealed.size() / 2] = flipped[sealed.size() / 2] == 'A' ? 'B' : 'A';
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        {"one character changed", flipped},
        {"cut short", sealed.substr(0, sealed.size() - 4)},
        {"text appended", sealed + "AAAA"},
        {"not base64", sealed.substr(0, 10) + "!!" + sealed.substr(12)},
        {"no payload", "zpt1:"},
        {"plain token", kToken},
    };
    for (const auto& c : cases)
    {
        std::string opened = "unchanged";
        EXPECT_FALSE(Open(c.text, opened)) << c.what;
        EXPECT_TRUE(opened.empty()) << c.what;
    }
}

TEST_F(ProtectedTokenTest, TokenSealedUnderAnotherKeyDoesNotOpen)
{
    const std::string sealed = Seal(kToken);
    std::filesystem::remove(KeyPath());
    Seal("another token");
    std::string opened;
    EXPECT_FALSE(Open(sealed, opened));
}

TEST_F(ProtectedTokenTest, OpeningWithoutAKeyMakesNone)
{
    std::string opened;
    EXPECT_FALSE(Open("zpt1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", opened));
    EXPECT_FALSE(std::filesystem::exists(KeyPath()));
}

TEST_F(ProtectedTokenTest, KeyOthersCanReadOrThatIsNoPlainFileIsRefused)
{
    const std::string sealed = Seal(kToken);
    const std::string key = zarntest::ReadFile(KeyPath());

    ASSERT_EQ(chmod(KeyPath().c_str(), 0644), 0);
    std::string opened;
    EXPECT_FALSE(Open(sealed, opened));
    std::string resealed;
    EXPECT_FALSE(TokenProtector(KeyPath()).Seal(kToken, resealed));
    EXPECT_TRUE(resealed.empty());

    // The same bytes behind a link are not taken either.
    std::filesystem::remove(KeyPath());
    const std::string elsewhere = (mDir.Path() / "elsewhere.key").string();
    zarntest::WriteFile(elsewhere, key);
    ASSERT_EQ(chmod(elsewhere.c_str(), 0600), 0);
    std::filesystem::create_symlink(elsewhere, KeyPath());
    EXPECT_FALSE(Open(sealed, opened));

    // A key of the wrong size is no key.
    std::filesystem::remove(KeyPath());
    zarntest::WriteFile(KeyPath(), key.substr(0, 16));
    ASSERT_EQ(chmod(KeyPath().c_str(), 0600), 0);
    EXPECT_FALSE(Open(sealed, opened));
}

TEST_F(ProtectedTokenTest, EmptyTokenSealsAndOpens)
{
    const std::string sealed = Seal("");
    std::string opened = "unchanged";
    ASSERT_TRUE(Open(sealed, opened));
    EXPECT_TRUE(opened.empty());
}

} // namespace
