#pragma once
// The stand-in's model file host: generated file contents (a seeded generator, so no large fixture exists
// on disk), the download-link route that hands out signed links to them, and the file route that answers
// single byte ranges, with scripts for every kind of faulty reply. Shared by the server and its tests.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

struct FakeModelFile {
    std::string id;
    std::int64_t size = 0;
    std::uint64_t seed = 0;
    std::string sha256;  // lower-case hexadecimal
};

// How the file route answers one request (in place of the exact 206).
struct FileReply {
    enum class Kind {
        exact,           // 206 with the requested range
        wrongTotal,      // Content-Range names a file one byte longer
        whole200,        // 200 with the whole file
        part200,         // 200 with the requested part and no Content-Range
        noContentRange,  // 206 without Content-Range
        redirect,        // 302 to the same link
        gzip,            // the exact reply with "Content-Encoding: gzip"
        wrongLength,     // Content-Length one more than the count
        oneMore,         // no length, one byte more than asked, then close
        oneLess,         // no length, one byte less than asked, then close
        closeAfter,      // the exact head, `bytes` body bytes, then close
        cutAfterLast,    // every byte chunked, but the connection ends before the last chunk
        stallHead,       // nothing for `stall`
        stallBody,       // the head, then nothing for `stall`
        status,          // an empty reply of `status`
    };
    Kind kind = Kind::exact;
    std::int64_t bytes = 0;
    int status = 200;
    std::chrono::milliseconds stall{0};
};

// How the download-link route answers one request.
enum class LinkReply { signedLinks, http, userInfo, fragment, foreignOrigin, omitId, pastExpiry };

// Bytes [offset, offset + length) of a generated file.
std::string fakeModelBytes(std::uint64_t seed, std::int64_t offset, std::int64_t length);
// The SHA-256 of a whole generated file.
std::string fakeModelDigest(std::uint64_t seed, std::int64_t size);

struct FakeModelDownloads {
    std::map<std::string, FakeModelFile> files;  // by id
    std::map<std::string, std::deque<FileReply>> fileScripts;
    std::deque<LinkReply> linkScripts;
    std::vector<std::pair<std::string, std::string>> rangeLog;  // (id, Range header), every file request
    std::map<std::string, int> fileCalls;                        // by id
    int linkGeneration = 1;   // revoking links moves to the next
    long long linkLifetime = 600;
    std::map<std::string, std::string> manifests;  // "<product>/<model>/<version>" -> token
};
