/*
 * Checks the standard security handler from single primitives up to whole documents. Fixed vectors
 * from a reference tool supply /Encrypt dictionaries together with the encrypted title (object 2)
 * and content stream (object 5) of one plain file. ReadVector parses a dictionary into a
 * TPDFEncryption and adds the file ID. A TPDFSecurityHandler built on that data checks passwords,
 * and AcceptPassword writes the accepted password and file key back into the data, which
 * ObjectKey, DecryptBytes and the tree walkers then use. EncryptedFile rebuilds each vector as a
 * complete file, so TPDFDocument can be tested opening with a password, taking one later, and
 * removing encryption.
 */
#include "PDFTemplate.h"
#include "SecurityCrypto.h"
#include "SecurityHandler.h"

#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PDFObject.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace vintrel;

namespace {

// Turns each pair of hex digits into one byte, so "0102" gives the bytes 0x01 and 0x02; the loop
// needs i + 1 < size, so an odd trailing digit is dropped, and a pair that is not hex makes
// std::stoi throw.
std::string FromHex(std::string_view hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// The first /ID element the vectors were made with; revisions 2 to 4 fold it into the file key,
// and EncryptedFile writes the same hex into each trailer /ID.
const std::string FileID = FromHex("31415926535897932384626433832795");
// The plain values every vector must decrypt to, whichever password was accepted.
const std::string PlainTitle = "Secret title";
const std::string PlainContent = "0 0 m 100 100 l S";

// Files written by a reference tool from one plain file (object 2 holds /Title (Secret title),
// object 5 the content stream), with a fixed /ID. Each row keeps the /Encrypt dictionary and the
// two encrypted values.
struct TVector
{
    // Label used in SCOPED_TRACE output and looked up by VectorNamed.
    const char* Name;
    // Dictionary text passed to ReadVector; it holds no /ID, so FirstID is set separately.
    const char* Encrypt;
    std::string User;
    std::string Owner;
    // Hex of the encrypted title: 24 digits (12 bytes, as long as "Secret title") under RC4, and
    // 64 digits under AES, that is a 16-byte vector plus one padded 16-byte block.
    const char* Title;
    // Hex of the encrypted content: 17 bytes under RC4, and under AES 16 + 32 = 48 bytes, because
    // 17 plain bytes pad out to two blocks.
    const char* Stream;
    // Value KeyMode() must report: 0 for the RC4 40-bit row, 1 for both RC4 128-bit rows, 2 for
    // AES-128, and 3 for both AES-256 rows.
    int KeyMode;
};

// The table is a function-local static, built on first use, so references handed out by
// VectorNamed stay valid for the whole run.
const std::vector<TVector>& Vectors()
{
    static const std::vector<TVector> vectors = {
        {"RC4 40-bit, revision 2",
         "<< /Filter /Standard /Length 40 /O "
         "<94e8094419662a774442fb072e3d9f19e9d130ec09a4d0061e78fe920f7ab62f> /P -4 /R 2 /U "
         "<2aa12f26bcf1a217c0f1ee491745f646671475ae85bddf3e3c1a45a8457391cb> /V 1 >>",
         "user", "owner", "ac563d076af4b9bf6c62ba35", "7e7d5c84ec7d7a45cfb93e1b23a8412ff5", 0},
        {"RC4 128-bit, revision 3, Latin-1 password",
         "<< /Filter /Standard /Length 128 /O "
         "<16249248cc6ef298f775ab936441800c82e5252de0b0fdc1205823063e56c326> /P -4 /R 3 /U "
         "<5939eba3ec1d7c067cdbb826f309d1000122456a91bae5134273a6db134c87c4> /V 2 >>",
         "h\xC3\xB4tel", "owner", "0ed4de5b376c2d9ca3bd2fd4", "7fea8bb7b25ee239c9fbe3edcdd0b2c6b2",
         1},
        {"RC4 128-bit, revision 4",
         "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /V2 /Length 16 >> >> /Filter /Standard "
         "/Length 128 /O <0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671> /P -4 "
         "/R 4 /StmF /StdCF /StrF /StdCF /U "
         "<763f954d16622015ee88b60b3eb8f7590122456a91bae5134273a6db134c87c4> /V 4 >>",
         "user", "owner", "a8c4e57d67e558e070e7e1b6", "9e21fe88fe4ba8f3439214e920c9781028", 1},
        {"AES-128",
         "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >> /Filter /Standard "
         "/Length 128 /O <0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671> /P -4 "
         "/R 4 /StmF /StdCF /StrF /StdCF /U "
         "<763f954d16622015ee88b60b3eb8f7590122456a91bae5134273a6db134c87c4> /V 4 >>",
         "user", "owner", "7cb6faeefd0d1dccbf36d207c8d48953c8f2bd0b31b1103478583af1a0cadda0",
         "8e9b638bb7973a438f61baefd8d1d8a066a4830c5a35a0131895d64cfe3c49105a69ff0882b4f445198e4f640"
         "45577ba",
         2},
        {"AES-128, empty user password",
         "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >> /Filter /Standard "
         "/Length 128 /O <566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5> /P -4 "
         "/R 4 /StmF /StdCF /StrF /StdCF /U "
         "<e21cc3d13b0faa9934db7d20f11e333e0122456a91bae5134273a6db134c87c4> /V 4 >>",
         "", "owner", "c34e4067b8fc0c785002bdcd63775d42ba762a9a79b2d7671637e9927f0d0e5f",
         "3786186c04cec4b3a508b0e31dcb596e3466aebdc448ed7940006750193e860af294d9902b6d8b2c2b4d5d9a9"
         "6df8401",
         2},
        {"AES-256, revision 5",
         "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >> >> /Filter /Standard "
         "/Length 256 /O "
         "<810135504ccf701a382faab03b01301dd404791a6ba5be5e6101f46c5d72d8723eacaaa4c6382cc834472294"
         "5bcac8be> /OE <9e5f579dfba7aa6d58e24e9b134c90d2e85f5fa4872558bfbd8b97b14a53e35a> /P -4 "
         "/Perms <128c4da2c79e1f0aa45706e1603a5584> /R 5 /StmF /StdCF /StrF /StdCF /U "
         "<187f80785dac9a879f4710bd714bde37818cae593f02c1eee7bbe950d0f368ea427abb3b38ad4436d8792935"
         "16227800> /UE <1b5e6d06dfffa900a92f40310a24200475442d84fcddb957237eab16ecdf8da8> /V 5 >>",
         "user", "owner", "57fdd4f3cb41b423a5cbf535d663c961f54bdf7ba2f88db8f139cd734d2ac896",
         "919b387de692ff986c134eb52885ac8b941641484d32ee935b8e81e9b6d3dd821fbc7689ff8cf85d82335ba74"
         "2114274",
         3},
        {"AES-256, revision 6, UTF-8 password",
         "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >> >> /Filter /Standard "
         "/Length 256 /O "
         "<413622c285dcf5f732f6393c48a4b39a8e1e16b363ea66a1bb5afa12d8f6493a42ee30e69b17637a44f71308"
         "24ef02ef> /OE <700b0608cf17e28410a92f06e6a8d0487a82fb5d3d92c2f83efaba81f193478c> /P -4 "
         "/Perms <952b4dcb8065460fae0d8bc556a0513a> /R 6 /StmF /StdCF /StrF /StdCF /U "
         "<44fe97dcc5803d995f14a14406710cf274474e2daff8b8c3c65f65e4548e7bd3b04fddc7c85bcbdcc0a5cc51"
         "345a485c> /UE <6dbbca7d61cdb0a8c33a2c5ce6f5e88139d3ac96bbfd1128840aa973c2c5dc96> /V 5 >>",
         "p\xC3\xA4ssw\xC3\xB6rt", "owner",
         "ea62a6973787a59dd627742d00299d45a4d96f39c2b2162a7b65aec775de4fba",
         "66b62d55acc4e65541d2946769eecbd91387e882f8b045f0a6223dc04153ead6c57bd00cc6fe69950ce7e8322"
         "fb4c761",
         3},
    };
    return vectors;
}

// Exact-name linear search; a misspelled name throws std::logic_error, so the test fails loudly
// instead of running against some other row.
const TVector& VectorNamed(std::string_view name)
{
    for (const auto& v : Vectors()) {
        if (name == v.Name)
            return v;
    }
    throw std::logic_error("no such vector");
}

// The parsed dictionary lives in the caller's store, so that store has to stay alive while the
// returned data is in use.
TPDFEncryption ReadVector(TPDFStructure& store, const char* encrypt)
{
    // Assumes the text parses to a dictionary; a non-dictionary would give a null from
    // AsDictionary.
    TPDFEncryption data = ReadEncryptionDictionary(store.ParseObject(encrypt)->AsDictionary());
    data.FirstID = FileID;
    return data;
}

// For every vector this checks password tests, key mode and per-object decryption, and shows that
// a failed attempt leaves no key behind.
TEST(SecurityVectors, PasswordsAndObjectKeys)
{
    for (const auto& v : Vectors()) {
        SCOPED_TRACE(v.Name);
        TPDFStructure store;
        TPDFEncryption data = ReadVector(store, v.Encrypt);
        TPDFSecurityHandler handler(data);
        ASSERT_TRUE(handler.IsHandled());
        EXPECT_EQ(handler.KeyMode(), v.KeyMode);
        EXPECT_FALSE(handler.CheckUserPassword("wrong"));
        EXPECT_FALSE(handler.CheckOwnerPassword("wrong"));
        // User and owner passwords differ in every row, so the owner check must reject the user
        // password.
        EXPECT_FALSE(handler.CheckOwnerPassword(v.User));
        EXPECT_TRUE(handler.CheckOwnerPassword(v.Owner));
        // Both passwords must lead to the same object keys: the two plaintexts are expected after
        // either one is accepted.
        for (const std::string& password : {v.User, v.Owner}) {
            ASSERT_TRUE(handler.AcceptPassword(password)) << password;
            // The accepted password is stored behind a "!" marker, so an accepted empty password
            // reads "!" and can be told apart from none, which is stored as empty.
            EXPECT_EQ(data.AcceptedPassword, "!" + password);
            EXPECT_EQ(handler.DecryptBytes(handler.ObjectKey(2, 0), FromHex(v.Title)), PlainTitle);
            EXPECT_EQ(handler.DecryptBytes(handler.ObjectKey(5, 0), FromHex(v.Stream)),
                      PlainContent);
        }
        // A wrong password after two successes must clear what was accepted: AcceptedPassword goes
        // empty and ObjectKey returns an empty key.
        EXPECT_FALSE(handler.AcceptPassword("wrong"));
        EXPECT_TRUE(data.AcceptedPassword.empty());
        EXPECT_TRUE(handler.ObjectKey(5, 0).empty());
    }
}

// Each case checks only CheckUserPassword on a fresh handler, so nothing accepted carries over
// from one case to the next.
TEST(SecurityVectors, PasswordTextVariants)
{
    struct Case
    {
        const char* name;
        const char* encrypt;
        std::string password;
        bool accepted;
    };
    // A revision 3 file made with a 36-character password; the cases vary its tail and its body.
    const char* longR3 =
        "<< /Filter /Standard /Length 128 /O "
        "<4ee1d41e94737be19102bf7b4641e524b372b64683f2beaff9f83a4acd0dbaf9> /P -4 /R 3 /U "
        "<3af1a0bcf5545dc6dae3e61e4dbc40e10122456a91bae5134273a6db134c87c4> /V 2 >>";
    const char* spaceR6 =
        "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >> >> /Filter /Standard "
        "/Length 256 /O "
        "<692c9161611c05894b9fb013f7e4816761d2c2fa179f6ebc9ad96b905444eed54dbd6138c1cfec2aa7e15d572"
        "171716c> /OE <aedfc892aac606d593990e84de951b8e080f825b748810b00315cbf298adf2e6> /P -4 "
        "/Perms <b18f8e5e8e627eaacb5ca021c6c67236> /R 6 /StmF /StdCF /StrF /StdCF /U "
        "<a9a8e41fa416d15354e12a6f955ee3731361bdfcdf6a0c122cf9047939bbd20ba30a0704f69e591ba96cbe13d"
        "4b6293e> /UE <7d646a4742232f82ceaf10197dbe81cf6e8345f40cb11cf5b95c45993c3754ad> /V 5 >>";
    // Encrypted with the bytes "a", TAB, "b" by a writer that does not check them.
    const char* tabR6 =
        "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >> >> /Filter /Standard "
        "/Length 256 /O "
        "<220163DEAC832DFE420EAD38CF6D83D0A2A3F6ABE1273D0442FB84BC454A9C2BB6C5A4D2051AC8109E0385680"
        "02DF481> /OE <805D5FFC4182E271F684E4155476BE0D80BFA7C1A42A9FB643F2D2933C51EB73> /P -4 "
        "/Perms <C3E74676094F702F97AC65DA52EB2F61> /R 6 /StmF /StdCF /StrF /StdCF /U "
        "<0C3402B0604AC6301641912C0090F28FE9843DC50ACFA936AC08C1DEF2C2C69152CD486C7BB4EC82332A6FEC"
        "335781F8> /UE <FC0EE50839B40AD9F141E2768E425DEA5121D8C15614E143CFA6EEF798D38EC1> /V 5 >>";
    // The same with "a", U+E000 (private use), "b".
    const char* privateUseR6 =
        "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >> >> /Filter /Standard "
        "/Length 256 /O "
        "<0E787B691997D88C47AFD845A58EEA4AEEE5A907456FBF9F44F20D8033E0FD5682D7856919D5318E7AE6F64E"
        "25B8ED50> /OE <3F910530D99F270D6950273A503CDB05CFC29485294B639F1642B499CD2D3662> /P -4 "
        "/Perms <E52B48CD6836923B2BD7DF36B7D9D9CD> /R 6 /StmF /StdCF /StrF /StdCF /U "
        "<284DC3C7B3FB424205B7046946609697B74009962E14CEC857B56907FD0E453EFF3F08626FCF3460EF6CC032"
        "37425A27> /UE <4FF390D991CFD1E70EDA2F559462DBBE3BB91F9518219B8CB22CFBDC7F71726F> /V 5 >>";
    // Reuses the Latin-1 row, whose password is written there as UTF-8 ("h\xC3\xB4tel").
    const char* latinR3 = VectorNamed("RC4 128-bit, revision 3, Latin-1 password").Encrypt;
    // Strings like "a\xC2\xA0" "b" are split because a hex escape takes every following hex digit,
    // so "\xA0b" would be read as a single escape.
    const std::vector<Case> cases = {
        // The file's password is 36 characters; only the first 32 count.
        {"long password cut to 32 bytes", longR3, "0123456789abcdefghijklmnopqrstuvWXYZ", true},
        {"different tail after 32 bytes", longR3, "0123456789abcdefghijklmnopqrstuv-other", true},
        {"different within 32 bytes", longR3, "0123456789abcdefghijklmnopqrstuX", false},
        {"Latin-1 bytes given directly", latinR3, "h\xF4tel", true},
        {"accent dropped", latinR3, "hotel", false},
        {"revision 6 plain space", spaceR6, "a b", true},
        {"no-break space maps to space", spaceR6,
         "a\xC2\xA0"
         "b",
         true},
        {"soft hyphen maps to nothing", spaceR6, "a\xC2\xAD b", true},
        {"other text", spaceR6, "ab", false},
        // SASLprep prohibits control characters: such a password is refused, even where the
        // file was made from its bytes.
        {"control character refused", tabR6, "a\tb", false},
        {"private-use character refused", privateUseR6,
         "a\xEE\x80\x80"
         "b",
         false},
    };
    // Each case parses its dictionary into a new store, so cases sharing a dictionary stay
    // independent.
    for (const auto& c : cases) {
        TPDFStructure store;
        TPDFEncryption data = ReadVector(store, c.encrypt);
        EXPECT_EQ(TPDFSecurityHandler(data).CheckUserPassword(c.password), c.accepted) << c.name;
    }
}

// /Perms can only be checked once a file key exists, and it is checked against the current /P.
TEST(SecurityVectors, PermsCheck)
{
    TPDFStructure store;
    TPDFEncryption data =
        ReadVector(store, VectorNamed("AES-256, revision 6, UTF-8 password").Encrypt);
    TPDFSecurityHandler handler(data);
    // No password has been accepted yet, so there is no key to verify /Perms with.
    EXPECT_FALSE(handler.PermissionsVerified());
    ASSERT_TRUE(handler.AcceptPassword("owner"));
    EXPECT_TRUE(handler.PermissionsVerified());
    // The handler sees this change, so it must read the same data object rather than a copy taken
    // when it was built.
    data.P = -8; // /P edited after encryption
    EXPECT_FALSE(handler.PermissionsVerified());
}

// Dictionaries the handler cannot use must come back as Version 0, Revision 0, KeyLength 40 and no
// AES; the other cases show how the key length is derived.
TEST(SecurityRead, EncryptionDictionaries)
{
    struct Case
    {
        const char* name;
        const char* dictionary;
        int version;
        int revision;
        int keyLength;
        bool aes;
    };
    // Crypt filter /Length is in bytes (5 gives 40 bits, 16 gives 128), a /V 2 dictionary without
    // /Length gets 40, revision 2 forces 40 whatever /Length says, and AESV3 gives 256.
    const std::vector<Case> cases = {
        {"revision 2", "<< /Filter /Standard /V 1 /R 2 >>", 1, 2, 40, false},
        {"V 2 without /Length is 40 bits", "<< /Filter /Standard /V 2 /R 3 >>", 2, 3, 40, false},
        {"V 2 with 128 bits", "<< /Filter /Standard /V 2 /R 3 /Length 128 >>", 2, 3, 128, false},
        {"V 2 with 56 bits", "<< /Filter /Standard /V 2 /R 3 /Length 56 >>", 2, 3, 56, false},
        {"revision 2 keys are 40 bits", "<< /Filter /Standard /V 2 /R 2 /Length 128 >>", 2, 2, 40,
         false},
        {"AESV2",
         "<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /StrF /StdCF /CF << /StdCF << /CFM /AESV2 >> "
         ">> >>",
         4, 4, 128, true},
        {"V2 crypt filter length in bytes",
         "<< /Filter /Standard /V 4 /R 4 /StmF /A /StrF /A /CF << /A << /CFM /V2 /Length 5 >> >> "
         ">>",
         4, 4, 40, false},
        {"V2 crypt filter without length uses /Length",
         "<< /Filter /Standard /V 4 /R 4 /Length 128 /StmF /StdCF /StrF /StdCF /CF << /StdCF << "
         "/CFM /V2 >> >> >>",
         4, 4, 128, false},
        {"AESV3 revision 6",
         "<< /Filter /Standard /V 5 /R 6 /StmF /StdCF /StrF /StdCF /CF << /StdCF << /CFM /AESV3 >> "
         ">> >>",
         5, 6, 256, true},
        {"strings under Identity",
         "<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /StrF /Identity /CF << /StdCF << /CFM /AESV2 "
         ">> >> >>",
         4, 4, 128, true},
        {"streams under Identity",
         "<< /Filter /Standard /V 4 /R 4 /StmF /Identity /StrF /StdCF /CF << /StdCF << /CFM /V2 "
         "/Length 16 >> >> >>",
         4, 4, 128, false},
        {"everything under Identity", "<< /Filter /Standard /V 4 /R 4 /StmF /Identity >>", 4, 4,
         128, false},
        {"two different crypt filters",
         "<< /Filter /Standard /V 4 /R 4 /StmF /A /StrF /B /CF << /A << /CFM /V2 >> /B << /CFM "
         "/AESV2 >> >> >>",
         0, 0, 40, false},
        {"crypt filter missing", "<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /StrF /StdCF >>", 0,
         0, 40, false},
        {"crypt method None",
         "<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /StrF /StdCF /CF << /StdCF << /CFM /None >> "
         ">> >>",
         0, 0, 40, false},
        {"AESV2 under V 5",
         "<< /Filter /Standard /V 5 /R 6 /StmF /StdCF /StrF /StdCF /CF << /StdCF << /CFM /AESV2 >> "
         ">> >>",
         0, 0, 40, false},
        {"V 3", "<< /Filter /Standard /V 3 /R 3 >>", 0, 0, 40, false},
        {"other handler", "<< /Filter /PubSec /V 1 /R 2 >>", 0, 0, 40, false},
        {"revision as a reference", "<< /Filter /Standard /V 1 /R 9 0 R >>", 0, 0, 40, false},
    };
    // Each dictionary gets its own store, so objects parsed for one case never reach the next.
    for (const auto& c : cases) {
        TPDFStructure store;
        const TPDFEncryption data =
            ReadEncryptionDictionary(store.ParseObject(c.dictionary)->AsDictionary());
        EXPECT_EQ(data.Version, c.version) << c.name;
        EXPECT_EQ(data.Revision, c.revision) << c.name;
        EXPECT_EQ(data.KeyLength, c.keyLength) << c.name;
        EXPECT_EQ(data.UseAES, c.aes) << c.name;
    }

    TPDFStructure store;
    // /P 4294967292 is 2^32 − 4, i.e. 0xFFFFFFFC, which must be read as the signed 32-bit value
    // −4.
    const auto unsignedP = ReadEncryptionDictionary(
        store.ParseObject("<< /Filter /Standard /V 1 /R 2 /P 4294967292 /EncryptMetadata false >>")
            ->AsDictionary());
    EXPECT_EQ(unsignedP.P, -4);
    EXPECT_FALSE(unsignedP.EncryptMetadata);
    // Only the first element of /ID is returned, here the bytes 0x01 and 0x02.
    EXPECT_EQ(FirstIDString(store.ParseObject("<< /ID [<0102> <0304>] >>")->AsDictionary()),
              FromHex("0102"));
}

TEST(Ciphers, RC4KnownAnswers)
{
    // Widely published RC4 test pairs of key, plaintext and ciphertext.
    EXPECT_EQ(RC4Crypt("Key", "Plaintext"), FromHex("bbf316e8d940af0ad3"));
    EXPECT_EQ(RC4Crypt("Wiki", "pedia"), FromHex("1021bf0420"));
    EXPECT_EQ(RC4Crypt("Secret", "Attack at dawn"), FromHex("4543cb48deea40ac797757fb1333"));
    // RC4 is its own inverse, so a single function both encrypts and decrypts.
    EXPECT_EQ(RC4Crypt("Key", RC4Crypt("Key", "round trip")), "round trip");
}

TEST(Ciphers, DigestKnownAnswers)
{
    // RFC 1321's suite (every tail length case: empty, short, 56+ bytes, several blocks) and
    // FIPS 180-2's "abc" for SHA-2.
    const struct
    {
        std::string Text;
        const char* MD5;
    } md5[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The trace prints the text length, which is what tells the padding cases apart.
    for (const auto& c : md5)
        EXPECT_EQ(MD5Digest(c.Text), FromHex(c.MD5)) << c.Text.size();
    // The first argument selects the output size in bits; "abc" under SHA-256 is the standard test
    // value.
    EXPECT_EQ(SHA2Digest(256, "abc"),
              FromHex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// Malformed ciphertext must decrypt to an empty string rather than throw; only a bad key throws.
TEST(Ciphers, AESDecryptEdges)
{
    const std::string key(16, 'k');
    // Ten plain bytes give a 16-byte initialization vector plus one padded block, 32 bytes in all.
    const std::string sealed = AESEncryptCBC(key, "0123456789");
    ASSERT_EQ(sealed.size(), 32u);
    struct Case
    {
        const char* name;
        std::string data;
        std::string expected;
    };
    // Sixteen plain bytes seal to 48 bytes: the vector, the data block, and one full padding
    // block.
    std::string badPadding = AESEncryptCBC(key, std::string(15, 'x') + '\x20');
    badPadding.resize(32); // the last plain byte (32) now names more bytes than there are
    // Data that is too short, or only the vector, gives an empty result; a partial trailing block
    // is ignored and the full blocks before it still decrypt.
    const std::vector<Case> cases = {
        {"shorter than a block", "short", ""},
        {"vector only", sealed.substr(0, 16), ""},
        {"trailing partial block dropped", sealed + "xyz", "0123456789"},
        {"padding beyond the data", badPadding, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AESDecryptCBC(key, c.data), c.expected) << c.name;
    // An empty key is a caller error and throws std::invalid_argument, unlike bad data, which only
    // yields an empty result.
    EXPECT_THROW(AESDecryptCBC("", sealed), std::invalid_argument);

    for (std::size_t keySize : {16u, 32u}) {
        for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 100u}) {
            const std::string plain(size, 'p');
            const std::string key2(keySize, 'z');
            const std::string a = AESEncryptCBC(key2, plain);
            // Padding always adds at least one byte, so 16 plain bytes give 16 + 2 × 16 = 48 and 0
            // bytes give 32.
            EXPECT_EQ(a.size(), 16 + (size / 16 + 1) * 16);
            EXPECT_EQ(AESDecryptCBC(key2, a), plain);
            // Two encryptions of the same text must start with different vectors, so a vector is
            // not reused between calls.
            EXPECT_NE(a.substr(0, 16), AESEncryptCBC(key2, plain).substr(0, 16)) << "fresh vectors";
        }
    }
}

class SecurityTreeTest : public ::testing::Test
{
protected:
    // Sets up the AES-128 vector with the user password accepted, plus a key for object 7 to use
    // in the tree tests.
    void SetUp() override
    {
        Data = ReadVector(Store, VectorNamed("AES-128").Encrypt);
        // This handler is thrown away at once; the accepted state it writes into Data is what the
        // next handler uses to derive Key.
        ASSERT_TRUE(TPDFSecurityHandler(Data).AcceptPassword("user"));
        Key = TPDFSecurityHandler(Data).ObjectKey(7, 0);
    }
    // Creates a stream inside the fixture's store from dictionary text and raw bytes.
    TPDFStream* Stream(const char* dictionary, std::string data)
    {
        return Store.NewStream(Store.ParseObject(dictionary)->AsDictionary(), std::move(data));
    }
    TPDFStructure Store;
    TPDFEncryption Data;
    std::string Key;
};

// Covers a string shared twice and an array that holds itself, so each string must be visited once
// and the walk must end despite the cycle.
TEST_F(SecurityTreeTest, RoundTripReachesEveryStringOnce)
{
    TPDFSecurityHandler handler(Data);
    TPDFObject* root =
        Store.ParseObject("<< /A (one) /B [ (two) << /C (three) >> ] /N /Name /R 5 0 R >>");
    TPDFArray* list = root->AsDictionary()->GetArray("B");
    TPDFString* shared = Store.NewString("shared", false);
    list->Add(shared);
    list->Add(shared);
    list->Add(list); // a container holding itself
    TPDFStream* stream =
        Stream("<< /Type /XObject /S (in the dictionary) /Length 11 >>", "stream data");
    list->Add(stream);
    // The serialised tree before encryption, compared once decryption has run.
    const std::string before = root->SaveToString();

    handler.EncryptTree(Key, root);
    EXPECT_NE(root->AsDictionary()->GetValue("A")->AsString()->Value, "one");
    // Names are not encrypted, only strings and stream data.
    EXPECT_EQ(root->AsDictionary()->GetName("N"), "Name");
    EXPECT_NE(stream->RawData, "stream data");
    // /Length has to follow the encrypted size: 11 bytes under AES-128 become 16 + 16 = 32.
    EXPECT_EQ(stream->Dictionary->GetInteger("Length", 0),
              static_cast<int>(stream->RawData.size()));
    handler.DecryptTree(Key, root);
    // Identical text means /Length went back to 11 and the string inside the stream dictionary was
    // restored as well.
    EXPECT_EQ(root->SaveToString(), before);
    EXPECT_EQ(shared->Value, "shared");
}

// Streams that must stay as stored when a tree is encrypted, and those that must change.
TEST_F(SecurityTreeTest, ExemptStreams)
{
    struct Case
    {
        const char* name;
        const char* dictionary;
        bool encryptMetadata;
        bool dataChanges;
    };
    // Cross-reference streams are never changed, metadata follows EncryptMetadata, and a stream's
    // own /Crypt filter decides for itself; an unnamed one is treated like Identity.
    const std::vector<Case> cases = {
        {"cross-reference stream", "<< /Type /XRef /W [1 2 1] >>", true, false},
        {"metadata in the clear", "<< /Type /Metadata /Subtype /XML >>", false, false},
        {"metadata encrypted", "<< /Type /Metadata /Subtype /XML >>", true, true},
        {"own Identity crypt filter", "<< /Filter [/Crypt] /DecodeParms [<< /Name /Identity >>] >>",
         true, false},
        {"Crypt filter without a name", "<< /Filter /Crypt >>", true, false},
        {"own named crypt filter", "<< /Filter /Crypt /DecodeParms << /Name /StdCF >> >>", true,
         true},
    };
    for (const auto& c : cases) {
        // Data is the fixture's copy, so each case sets the flag before building its own handler.
        Data.EncryptMetadata = c.encryptMetadata;
        TPDFStream* stream = Stream(c.dictionary, "payload");
        TPDFSecurityHandler(Data).EncryptTree(Key, stream);
        EXPECT_EQ(stream->RawData != "payload", c.dataChanges) << c.name;
    }
}

// A document whose streams are in the clear (/StmF /Identity) with one stream protected by a
// crypt filter it names (an attachment under /EFF): decrypting it restores the data and drops
// its /Crypt filter, so that a written file without encryption reads it; other streams stay.
TEST(SecurityTree, NamedCryptFilterWhereStreamsAreInTheClear)
{
    TPDFStructure store;
    // Starts from the revision 6 vector and declares its streams stored in the clear.
    std::string encrypt = VectorNamed("AES-256, revision 6, UTF-8 password").Encrypt;
    const std::size_t at = encrypt.find("/StmF /StdCF");
    ASSERT_NE(at, std::string::npos);
    // The 12 characters replaced are exactly "/StmF /StdCF".
    encrypt.replace(at, 12, "/StmF /Identity");
    TPDFEncryption data = ReadVector(store, encrypt.c_str());
    ASSERT_TRUE(data.StreamsInClear);
    TPDFSecurityHandler handler(data);
    ASSERT_TRUE(handler.AcceptPassword("p\xC3\xA4ssw\xC3\xB6rt"));
    // The key under which both protected streams below are sealed and then opened.
    const std::string key = handler.ObjectKey(9, 0);
    ASSERT_FALSE(key.empty());
    auto stream = [&](const char* dictionary, std::string bytes) {
        return store.NewStream(store.ParseObject(dictionary)->AsDictionary(), std::move(bytes));
    };
    // Filter and parameter arrays run in parallel, so dropping /Crypt has to remove its parameter
    // entry too, leaving [/FlateDecode] with [null].
    TPDFStream* attachment = stream("<< /Type /EmbeddedFile /Filter [/Crypt /FlateDecode] "
                                    "/DecodeParms [<< /Name /StdCF >> null] >>",
                                    AESEncryptCBC(key, "attached bytes"));
    TPDFStream* single =
        stream("<< /Filter /Crypt /DecodeParms << /Name /StdCF >> >>", AESEncryptCBC(key, "alone"));
    TPDFStream* plain = stream("<< /Filter /FlateDecode >>", "in the clear");
    for (TPDFStream* s : {attachment, single, plain})
        handler.DecryptTree(key, s);
    EXPECT_EQ(attachment->RawData, "attached bytes");
    // /Length 14 is the size of "attached bytes" once the vector and padding are gone.
    EXPECT_EQ(attachment->Dictionary->SaveToString(),
              "<<\n/Type /EmbeddedFile\n/Filter [ /FlateDecode "
              "]\n/DecodeParms [ null ]\n/Length 14\n>>\n");
    EXPECT_EQ(single->RawData, "alone");
    // With only the /Crypt filter left, both /Filter and /DecodeParms disappear entirely.
    EXPECT_EQ(single->Dictionary->GetValue("Filter"), nullptr);
    EXPECT_EQ(single->Dictionary->GetValue("DecodeParms"), nullptr);
    // A stream with no crypt filter of its own is left untouched, since streams are stored in the
    // clear.
    EXPECT_EQ(plain->RawData, "in the clear");
}

// Each case accepts a password, sets /P, and checks the code returned for one index and document
// state.
TEST(SecurityPermissions, AccessCodes)
{
    struct Case
    {
        const char* name;
        const char* vector;
        std::string accepted;
        std::int32_t p;
        int index;
        int state;
        int expected;
    };
    const char* aes = "AES-128";
    const char* empty = "AES-128, empty user password";
    // Bits cleared from /P are the standard permission bits: 4 print, 16 copy, 1024 assemble, and
    // 2048 high-quality print.
    const std::vector<Case> cases = {
        {"unencrypted print", aes, "user", -4, 3, 0, 4},
        {"unencrypted method", aes, "user", -4, 10, 0, 11},
        {"unhandled", aes, "user", -4, 5, 2, 9},
        {"index out of range", aes, "user", -4, 11, 1, 11},
        {"encrypted", aes, "user", -4, 0, 1, 1},
        {"needs a user password", aes, "user", -4, 1, 1, 3},
        {"empty user password", empty, "", -4, 1, 1, 2},
        {"opened as user", aes, "user", -4, 2, 1, 3},
        {"opened as owner", aes, "owner", -4, 2, 1, 2},
        {"print not allowed", aes, "user", -4 & ~4, 3, 1, 5},
        {"low-quality print only", aes, "user", -4 & ~2048, 3, 1, 10},
        {"full print", aes, "user", -4, 3, 1, 4},
        {"copy allowed", aes, "user", -4, 5, 1, 6},
        {"copy not allowed", aes, "user", -4 & ~16, 5, 1, 5},
        {"assemble not allowed", aes, "user", -4 & ~1024, 9, 1, 5},
        {"method AES-128", aes, "user", -4, 10, 1, 12},
        {"method RC4 40-bit", "RC4 40-bit, revision 2", "user", -4, 10, 1, 7},
        {"revision 2 has no form rights", "RC4 40-bit, revision 2", "user", -4, 8, 1, 5},
        {"method RC4 128-bit", "RC4 128-bit, revision 4", "user", -4, 10, 1, 8},
        {"method AES-256", "AES-256, revision 5", "user", -4, 10, 1, 13},
    };
    for (const auto& c : cases) {
        TPDFStructure store;
        TPDFEncryption data = ReadVector(store, VectorNamed(c.vector).Encrypt);
        TPDFSecurityHandler handler(data);
        ASSERT_TRUE(handler.AcceptPassword(c.accepted)) << c.name;
        // /P is changed only after the password has been accepted, so the code must read the
        // current value.
        data.P = c.p;
        const std::string key = data.FileKey;
        EXPECT_EQ(handler.PermissionCode(c.index, c.state), c.expected) << c.name;
        // Asking for a permission code must not rerun or alter key derivation.
        EXPECT_EQ(data.FileKey, key) << c.name << ": the key stays";
    }
}

// The same RC4 40-bit vector, run through TSmartPDFCrypt instead of a TPDFSecurityHandler.
TEST(SmartCrypt, TriesPasswordsAndDecryptsValues)
{
    TPDFStructure store;
    const TVector& v = VectorNamed("RC4 40-bit, revision 2");
    TSmartPDFCrypt crypt(ReadEncryptionDictionary(store.ParseObject(v.Encrypt)->AsDictionary()),
                         FileID, 1);
    // This vector's user password is "user", so the empty password fails and no object key is
    // available yet.
    EXPECT_FALSE(crypt.TryPassword(""));
    EXPECT_TRUE(crypt.ObjectKey(2, 0).empty());
    ASSERT_TRUE(crypt.TryPassword("owner"));
    TPDFString* title = store.NewString(FromHex(v.Title), true);
    crypt.DecryptTree(crypt.ObjectKey(2, 0), title);
    EXPECT_EQ(title->Value, PlainTitle);
    // RC4 uses no random vector, so encrypting again gives back the exact original ciphertext.
    crypt.EncryptTree(crypt.ObjectKey(2, 0), title);
    EXPECT_EQ(title->Value, FromHex(v.Title));
    // Index 2 after the owner password gives 2, the same value AccessCodes expects for "opened as
    // owner".
    EXPECT_EQ(crypt.PermissionCode(2), 2);
}

// The reference files rebuilt from their vectors, as a document would meet them.
std::string EncryptedFile(const TVector& v, const std::string& encrypt = "")
{
    // The braced fields {len}, {xref}, {size} and {startxref} are left in the text for BuildPDF to
    // fill.
    std::string text = "%PDF-1.7\n"
                       "1 0 obj\n<< /Pages 3 0 R /Type /Catalog >>\nendobj\n"
                       "2 0 obj\n<< /Title <";
    // The title goes in as a hex string, so its encrypted bytes stay readable text in the file.
    text += v.Title;
    text += "> >>\nendobj\n"
            "3 0 obj\n<< /Count 1 /Kids [ 4 0 R ] /Type /Pages >>\nendobj\n"
            "4 0 obj\n<< /Contents 5 0 R /MediaBox [ 0 0 200 200 ] /Parent 3 0 R /Type /Page "
            ">>\nendobj\n"
            "5 0 obj\n<< /Length {len} >>\nstream\n";
    // Stream data goes in as raw bytes between stream and endstream.
    text += FromHex(v.Stream);
    text += "\nendstream\nendobj\n6 0 obj\n";
    // A caller can swap in another /Encrypt dictionary while keeping the vector's encrypted
    // values.
    text += encrypt.empty() ? v.Encrypt : encrypt;
    // Both /ID elements are FileID, which is what the vectors were made with.
    text += "\nendobj\n{xref}trailer\n<< /Info 2 0 R /Root 1 0 R /Size {size} "
            "/ID [<31415926535897932384626433832795><31415926535897932384626433832795>] "
            "/Encrypt 6 0 R >>\nstartxref\n{startxref}\n%%EOF\n";
    return pagelight::test::BuildPDF(text);
}

// The raw bytes of object 5, or an empty string when the object is missing or not a stream.
std::string Content(TPDFDocument& document)
{
    TPDFObject* object = document.GetObjectByNumber(5);
    return object != nullptr && object->AsStream() != nullptr ? object->AsStream()->RawData : "";
}

// /Title from object 2 as stored; an empty string if any step along the way is missing.
std::string Title(TPDFDocument& document)
{
    TPDFObject* info = document.GetObjectByNumber(2);
    TPDFObject* title = info != nullptr && info->AsDictionary() != nullptr
                            ? info->AsDictionary()->GetValue("Title")
                            : nullptr;
    return title != nullptr && title->AsString() != nullptr ? title->AsString()->Value : "";
}

// With the right password supplied before opening, the document must end up with no encryption
// left.
TEST(SecurityDocument, SuppliedPasswordRemovesEncryption)
{
    for (const char* name :
         {"RC4 40-bit, revision 2", "AES-128", "AES-256, revision 6, UTF-8 password"}) {
        SCOPED_TRACE(name);
        const TVector& v = VectorNamed(name);
        TPDFDocument document;
        document.SuppliedPassword = v.User;
        ASSERT_TRUE(document.OpenFromString(EncryptedFile(v)));
        EXPECT_EQ(document.EncryptionState(), 0);
        // Both the /Encrypt entry and object 6, which held the dictionary, are removed.
        EXPECT_EQ(document.Trailer->IndexOfKey("Encrypt"), -1);
        EXPECT_EQ(document.FindIndirectObject(6), nullptr);
        EXPECT_EQ(Content(document), PlainContent);
        EXPECT_EQ(Title(document), PlainTitle);
        // With no encryption left, any password, even an empty one, is accepted.
        EXPECT_TRUE(document.AcceptPassword(""));
    }
}

TEST(SecurityDocument, PasswordAfterOpening)
{
    const TVector& v = VectorNamed("AES-128");
    TPDFDocument document;
    // Without a password the file still opens, with state 1 and its values left encrypted.
    ASSERT_TRUE(document.OpenFromString(EncryptedFile(v)));
    EXPECT_EQ(document.EncryptionState(), 1);
    EXPECT_TRUE(document.Encryption()->AcceptedPassword.empty());
    EXPECT_EQ(Content(document), FromHex(v.Stream));
    // Removing encryption fails while no password has been accepted.
    EXPECT_FALSE(document.RemoveEncryption());

    // Objects loaded before the password (the page tree, object 5 just now) and after it (the
    // information dictionary) both end up decrypted.
    ASSERT_TRUE(document.AcceptPassword("owner"));
    EXPECT_EQ(Content(document), PlainContent);
    EXPECT_EQ(Title(document), PlainTitle);

    TPDFIndObj* content = document.FindIndirectObject(5);
    // Encrypting object 5 again must clear its Decrypted flag, so that DecryptObject acts on it
    // afterwards.
    EncryptObject(document, content);
    EXPECT_FALSE(content->Decrypted);
    EXPECT_NE(Content(document), PlainContent);
    document.DecryptObject(content);
    EXPECT_EQ(Content(document), PlainContent);

    // Once the password is in, encryption can be removed, and values that were already decrypted
    // remain plain.
    EXPECT_TRUE(document.RemoveEncryption());
    EXPECT_EQ(document.EncryptionState(), 0);
    EXPECT_EQ(Title(document), PlainTitle);
}

// An empty user password is accepted at open ("!"), but the state stays 1 and objects are
// decrypted when asked for.
TEST(SecurityDocument, EmptyUserPasswordDecryptsOnDemand)
{
    const TVector& v = VectorNamed("AES-128, empty user password");
    TPDFDocument document;
    ASSERT_TRUE(document.OpenFromString(EncryptedFile(v)));
    EXPECT_EQ(document.EncryptionState(), 1);
    EXPECT_EQ(document.Encryption()->AcceptedPassword, "!");
    // The page's graph runs through /Parent and /Kids back to the page.
    EXPECT_TRUE(DecryptObjectGraph(document, 4));
    // Reaching object 5 from object 4 shows that the walk follows /Contents references.
    EXPECT_TRUE(document.FindIndirectObject(5)->Decrypted);
    EXPECT_EQ(Content(document), PlainContent);
}

TEST(SecurityDocument, WrongPasswordAndUnhandledHandlers)
{
    const TVector& v = VectorNamed("AES-256, revision 6, UTF-8 password");
    TPDFDocument wrong;
    wrong.SuppliedPassword = "nope";
    ASSERT_TRUE(wrong.OpenFromString(EncryptedFile(v)));
    EXPECT_EQ(wrong.EncryptionState(), 1);
    EXPECT_TRUE(wrong.Encryption()->AcceptedPassword.empty());
    // With no accepted password the graph walk reports failure and the content remains ciphertext.
    EXPECT_FALSE(DecryptObjectGraph(wrong, 4));
    EXPECT_EQ(Content(wrong), FromHex(v.Stream));

    // /StmF and /StrF name two different crypt filters, which ReadEncryptionDictionary reads as
    // unhandled.
    const std::string twoFilters =
        "<< /CF << /StdCF << /CFM /AESV2 >> /Other << /CFM /V2 >> >> /Filter /Standard /O <00> "
        "/U <00> /P -4 /R 4 /StmF /StdCF /StrF /Other /V 4 >>";
    TPDFDocument unhandled;
    ASSERT_TRUE(unhandled.OpenFromString(EncryptedFile(VectorNamed("AES-128"), twoFilters)));
    // The file still opens, in state 2, and no password can be accepted for it.
    EXPECT_EQ(unhandled.EncryptionState(), 2);
    EXPECT_FALSE(unhandled.AcceptPassword(""));
    EXPECT_FALSE(unhandled.AcceptPassword("user"));
}

} // namespace

namespace {

// Each case marks one or both kinds of data as Identity, then checks which values come back plain.
TEST(SecurityDocument, IdentityCryptFiltersLeaveTheirKindInTheClear)
{
    // The AES-128 vector with one kind of data declared stored in the clear (ISO 32000-1
    // 7.6.5): that kind is read as stored, the other decrypted with the user password.
    const TVector& v = VectorNamed("AES-128");
    struct TCase
    {
        const char* From;
        const char* To;
        std::string Title;
        std::string Content;
    };
    // Title is a string and content a stream, so each case expects plain text only for the kind
    // still under StdCF.
    const TCase cases[] = {
        {"/StmF /StdCF", "/StmF /Identity", PlainTitle, FromHex(v.Stream)},
        {"/StrF /StdCF", "/StrF /Identity", FromHex(v.Title), PlainContent},
        {"/StmF /StdCF /StrF /StdCF", "/StmF /Identity /StrF /Identity", FromHex(v.Title),
         FromHex(v.Stream)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.To);
        // Swaps the From text for the To text within the vector's dictionary.
        const std::string encrypt = pagelight::test::Edit(v.Encrypt, c.From, c.To);
        TPDFDocument document;
        document.SuppliedPassword = v.User;
        ASSERT_TRUE(document.OpenFromString(EncryptedFile(v, encrypt)));
        // State 0 is expected even when both kinds are in the clear and nothing at all was
        // decrypted.
        EXPECT_EQ(document.EncryptionState(), 0);
        EXPECT_EQ(Title(document), c.Title);
        EXPECT_EQ(Content(document), c.Content);
    }
}

} // namespace
