#include "tools/publish/publisher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <span>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/mapped_file.h"
#include "platform/md5.h"
#include "platform/process.h"
#include "platform/zstd.h"
#include "tools/publish/game_scan.h"
#include "tools/publish/launcher_settings.h"
#include "tools/publish/manifest.h"
#include "tools/publish/objects.h"
#include "tools/publish/parallel.h"
#include "tools/publish/patches.h"
#include "tools/publish/publish_error.h"
#include "tools/keys/ed25519_pem.h"

namespace vorn::publish {

namespace {

namespace fs = std::filesystem;

// What the previous run published for one path.
struct PreviousObject {
    std::string md5Hex;
    std::int64_t size = 0;
    double timestamp = 0.0;
    std::vector<vorn::PatchOffer> patches;
    ZstdObjectInfo zstd;  // size 0: none
};

PreviousObject PreviousOf(const vorn::File& entry) {
    PreviousObject previous{ToHex(entry.hash), entry.size, entry.timestamp, entry.patches, {}};
    if (entry.zsize > 0) previous.zstd = ZstdObjectInfo{entry.zsize, ToHex(entry.zhash)};
    return previous;
}

// One file to publish, and after the run what the manifest says of it.
struct Job {
    std::string slashPath;
    fs::path source;
    std::uintmax_t sourceSize = 0;
    std::optional<PreviousObject> previous;
    // Results:
    std::string md5Hex;
    std::int64_t objectSize = 0;
    std::int64_t unpacked = 0;
    ZstdObjectInfo zstd;
    double timestamp = 0.0;
    std::vector<vorn::PatchOffer> patches;
    bool compressed = false;
    bool isSelf = false;
};

// Whether the zstd object that the previous run listed is there as listed.
bool ZstdObjectKept(const fs::path& zstdObject, const ZstdObjectInfo& listed) {
    if (listed.size <= 0) return false;
    std::error_code ec;
    const auto size = fs::file_size(zstdObject, ec);
    if (ec || static_cast<std::int64_t>(size) != listed.size) return false;
    return Md5OfFile(zstdObject) == listed.md5Hex;
}

void PublishOne(Job& job, const fs::path& outDir, double publishTime, const HistoryStore* history,
                StagedObjects& staged) {
    const fs::path object = ObjectPath(outDir, job.slashPath);
    const fs::path zstdObject = ZstdObjectPath(outDir, job.slashPath);
    if (job.previous) {
        std::error_code ec;
        const auto objectSize = fs::file_size(object, ec);
        if (!ec && static_cast<std::int64_t>(objectSize) == job.previous->size && job.previous->size > 0) {
            const std::string md5 = Md5OfFile(job.source, &job.unpacked);
            if (md5 == job.previous->md5Hex) {
                job.md5Hex = md5;
                job.objectSize = job.previous->size;
                job.timestamp = job.previous->timestamp;
                // The content is unchanged: a list from before zstd objects gets them now.
                if (ZstdObjectKept(zstdObject, job.previous->zstd)) {
                    job.zstd = job.previous->zstd;
                } else {
                    job.zstd = WriteZstdObject(job.source, staged.StageFor(zstdObject));
                    job.compressed = true;
                }
                return;
            }
        }
        // The content it replaces is the next patches' base.
        // Its zstd object where that is sound: it decodes many times faster.
        if (history && !ec && static_cast<std::int64_t>(objectSize) == job.previous->size && !job.isSelf)
            history->Keep(job.previous->md5Hex, ZstdObjectKept(zstdObject, job.previous->zstd) ? zstdObject : object);
    }
    const fs::path stagedZstdObject = staged.StageFor(zstdObject);  // the zstd object first, as ever
    const ObjectInfo info = WriteObjects(job.source, staged.StageFor(object), stagedZstdObject);
    job.md5Hex = info.md5Hex;
    job.objectSize = info.objectSize;
    job.unpacked = info.unpackedSize;
    job.zstd = info.zstd;
    job.timestamp = publishTime;
    job.compressed = true;
}

double PublishTime(const vorn::Manifest& previous, double nowSeconds) {
    double newest = previous.published > 0.0 ? previous.published : -std::numeric_limits<double>::infinity();
    for (const auto& entry : previous.entries) newest = std::max(newest, entry.timestamp);
    if (nowSeconds > newest) return nowSeconds;
    return std::nextafter(newest, std::numeric_limits<double>::infinity());
}

// Removes the object of a path that the previous manifest named, and the
// folders that this leaves empty. Paths that would leave the server folder
// (a hand-edited manifest) are never touched.
bool RemoveStaleObject(const fs::path& outDir, const std::string& manifestPath) {
    const std::string objectName = manifestPath + ".bz2";
    if (!platform::UnsafePathReason(objectName, outDir).empty()) return false;
    const fs::path object = ObjectPath(outDir, vorn::ToSlashPath(manifestPath));
    std::error_code ec;
    fs::remove(ZstdObjectPath(outDir, vorn::ToSlashPath(manifestPath)), ec);
    if (!fs::remove(object, ec)) return false;
    // outDir is canonical and the path has no ".." parts, so walking up
    // reaches it.
    for (fs::path folder = object.parent_path(); folder != outDir && folder.has_relative_path();
         folder = folder.parent_path()) {
        if (!fs::is_empty(folder, ec) || ec || !fs::remove(folder, ec)) break;
    }
    return true;
}

}  // namespace

namespace {

// Checks the folders and the launcher file; returns the launcher's published
// name (empty without --self) and the server folder as a canonical path.
std::pair<std::string, fs::path> CheckInputs(const PublishOptions& options) {
    std::error_code ec;
    if (!fs::is_directory(options.gameDir, ec))
        throw PublishError("game folder " + options.gameDir.string() + " does not exist or is not a folder");
    std::string selfName;
    if (options.selfFile) {
        if (!fs::is_regular_file(*options.selfFile, ec))
            throw PublishError("launcher file " + options.selfFile->string() + " does not exist or is not a file");
        selfName = options.selfFile->filename().string();
        if (auto reason = UnpublishablePathReason(selfName); !reason.empty())
            throw PublishError("cannot publish the launcher " + options.selfFile->string() + ": " + reason);
        if (auto reason = UnconfiguredLauncherReason(*options.selfFile); !reason.empty())
            throw PublishError("refusing to publish the launcher " + options.selfFile->string() + ": " + reason);
    }
    fs::create_directories(options.outDir, ec);
    if (ec || !fs::is_directory(options.outDir, ec))
        throw PublishError("cannot create the server folder " + options.outDir.string());
    if (fs::equivalent(options.gameDir, options.outDir, ec))
        throw PublishError("the server folder must not be the game folder");
    return {selfName, fs::canonical(options.outDir)};
}

// One job per game file, then one for the launcher, each with what the
// previous run published under the same path.
std::vector<Job> PlanJobs(const PublishOptions& options, const std::string& selfName, const fs::path& outDir,
                          const vorn::Manifest& previous) {
    std::map<std::string, PreviousObject> previousByPath;
    for (const auto& entry : previous.entries)
        previousByPath.emplace(ToUtf8(entry.path), PreviousOf(entry));

    std::vector<fs::path> skip{outDir};
    if (options.selfFile) skip.push_back(*options.selfFile);
    std::vector<Job> jobs;
    for (const auto& file : ScanGameFolder(options.gameDir, skip)) {
        if (options.selfFile && SamePath(FromUtf8(ToManifestPath(file.slashPath)), FromUtf8(selfName)))
            throw PublishError("the game file " + file.source.string() + " has the launcher's name " + selfName);
        Job job{file.slashPath, file.source, file.size};
        if (auto it = previousByPath.find(ToManifestPath(file.slashPath)); it != previousByPath.end())
            job.previous = it->second;
        jobs.push_back(std::move(job));
    }
    if (options.selfFile) {
        std::error_code ec;
        Job self{selfName, *options.selfFile, fs::file_size(*options.selfFile, ec)};
        self.isSelf = true;
        if (previous.self && ToUtf8(previous.self->path) == selfName)
            self.previous = PreviousOf(*previous.self);
        jobs.push_back(std::move(self));
    }
    return jobs;
}

void RunJobs(std::vector<Job>& jobs, const fs::path& outDir, double publishTime, const HistoryStore* history,
             StagedObjects& staged) {
    // Largest first, so that a big file never starts last on a single core.
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return jobs[a].sourceSize > jobs[b].sourceSize; });
    RunInParallel(order.size(), std::max(1u, std::thread::hardware_concurrency()),
                  [&](std::size_t i) { PublishOne(jobs[order[i]], outDir, publishTime, history, staged); });
}

// One patch to make: from the earlier content `baseHex` to a job's content.
struct PatchTask {
    Job* job;
    std::string baseHex;
    std::int64_t size = -1;  // the patch's, once made; -1: none
};

// The contents a changed file's patches start from: the one it replaces,
// then those its previous patches started from, newest first, at most
// `history` of them.
std::vector<std::string> PatchBases(const Job& job, int history) {
    std::vector<std::string> bases{job.previous->md5Hex};
    for (const vorn::PatchOffer& offer : job.previous->patches) bases.push_back(ToHex(offer.base));
    std::vector<std::string> chosen;
    for (const std::string& base : bases)
        if (base != job.md5Hex && std::find(chosen.begin(), chosen.end(), base) == chosen.end() &&
            chosen.size() < static_cast<std::size_t>(history))
            chosen.push_back(base);
    return chosen;
}

// Whether a patch of `size` bytes saves anything over the whole object that
// a launcher which knows patches fetches instead: the zstd object where
// there is one, else the bzip2 object.
bool PatchSaves(const Job& job, std::int64_t size) {
    const std::int64_t whole = job.zstd.size > 0 ? job.zstd.size : job.objectSize;
    return size >= 0 && size < whole;
}

// An unchanged file keeps the patches it had, as far as the history reaches
// and their objects are still there.
void KeepPatches(Job& job, const fs::path& outDir, int history) {
    for (const vorn::PatchOffer& offer : job.previous->patches) {
        if (job.patches.size() == static_cast<std::size_t>(history)) break;
        std::error_code ec;
        const auto size = fs::file_size(PatchPath(outDir, ToHex(offer.base), job.md5Hex), ec);
        if (!ec && static_cast<std::int64_t>(size) == offer.size && PatchSaves(job, offer.size))
            job.patches.push_back(offer);
    }
}

// The content of a game file, mapped where the system allows. The operator
// may change the file while the publisher runs: a shortened file reads as
// zeros where it was cut instead of ending the process (a guarded mapping).
class Content {
public:
    explicit Content(const fs::path& file) {
        int error = 0;
        if (const platform::UniqueFd fd = platform::OpenRegularForReading(file, error); fd)
            mapped_ = platform::MappedFile::MapGuarded(fd);
        if (!mapped_) read_ = platform::ReadFileBytes(file);
    }
    std::span<const std::byte> Bytes() const { return mapped_ ? mapped_->Bytes() : std::span<const std::byte>(read_); }
    // Whether the bytes read are the content `md5Hex`, after the last read of them.
    bool Is(const std::string& md5Hex) const {
        if (mapped_ && !mapped_->Intact()) return false;
        platform::Md5 digest;
        platform::Md5Digest value{};
        const std::span<const std::byte> bytes = Bytes();
        return digest.Update(bytes.data(), bytes.size()) && digest.Final(value) && platform::ToHex(value) == md5Hex;
    }

private:
    std::shared_ptr<const platform::MappedFile> mapped_;
    std::vector<std::byte> read_;
};

void MakePatch(PatchTask& task, const fs::path& outDir, const HistoryStore& history, unsigned workers,
               std::vector<std::string>& warnings, std::mutex& warningsMutex) {
    const fs::path patch = PatchPath(outDir, task.baseHex, task.job->md5Hex);
    std::error_code ec;
    // Content-addressed: one made before is the same patch.
    if (const auto size = fs::file_size(patch, ec); !ec && size > 0) {
        task.size = static_cast<std::int64_t>(size);
        return;
    }
    const std::optional<std::string> base = history.Content(task.baseHex);
    if (!base) {
        std::lock_guard lock(warningsMutex);
        warnings.push_back("no patch for " + task.job->slashPath + " from " + task.baseHex +
                           ": that content is not in the history store, or damaged there");
        return;
    }
    const Content content(task.job->source);
    const std::int64_t size = WritePatch(std::as_bytes(std::span(*base)), content.Bytes(), patch, workers);
    // A patch to anything but the listed content would fail every player.
    if (!content.Is(task.job->md5Hex)) {
        std::error_code removeError;
        fs::remove(patch, removeError);
        std::lock_guard lock(warningsMutex);
        warnings.push_back("no patch for " + task.job->slashPath + " from " + task.baseHex +
                           ": the file changed while it was published");
        return;
    }
    task.size = size;
}

// How many patches of large files to make at once. The library makes one on
// little more than a core, whatever its workers (its long-distance matching
// runs on one thread), so several side by side end sooner: as many as half
// the memory holds, each taking its two contents, their copies in the
// library and its window.
unsigned LargePatchesSideBySide(const std::vector<PatchTask>& large, unsigned cores) {
    std::int64_t largest = 1;
    for (const PatchTask& task : large) largest = std::max(largest, static_cast<std::int64_t>(task.job->sourceSize));
    const std::uint64_t each = 4 * static_cast<std::uint64_t>(largest) +
                               (std::uint64_t{1} << platform::ZstdPatchWindowLogFor(largest, largest));
    const std::uint64_t fit = platform::PhysicalMemoryBytes() / 2 / each;
    return static_cast<unsigned>(std::clamp<std::uint64_t>(fit, 1, std::max<std::size_t>(1, std::min<std::size_t>(large.size(), cores))));
}

// Writes the patches of the changed files and names them on their jobs:
// the large files' few at once on every core, the others side by side.
std::size_t MakePatches(std::vector<Job>& jobs, const fs::path& outDir, int history,
                        std::vector<std::string>& warnings) {
    if (history <= 0) return 0;
    const HistoryStore store(outDir);
    std::vector<PatchTask> large, small;
    for (Job& job : jobs) {
        if (job.isSelf || !job.previous) continue;
        if (job.md5Hex == job.previous->md5Hex) {
            KeepPatches(job, outDir, history);
            continue;
        }
        for (std::string& base : PatchBases(job, history))
            (static_cast<std::int64_t>(job.sourceSize) >= LargeFileBytes ? large : small).push_back(PatchTask{&job, std::move(base)});
    }
    if (!large.empty() && !platform::ZstdHasWorkers())
        warnings.push_back("this build's libzstd has no worker threads: patches of large files find "
                           "few matches and may be as large as the whole object (build with scripts/build.sh)");
    std::mutex warningsMutex;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    RunInParallel(small.size(), cores, [&](std::size_t i) {
        MakePatch(small[i], outDir, store, 1, warnings, warningsMutex);
    });
    const unsigned sideBySide = LargePatchesSideBySide(large, cores);
    RunInParallel(large.size(), sideBySide, [&](std::size_t i) {
        MakePatch(large[i], outDir, store, std::max(1u, cores / sideBySide), warnings, warningsMutex);
    });
    std::size_t made = 0;
    for (std::vector<PatchTask>* tasks : {&large, &small})
        for (const PatchTask& task : *tasks) {
            // A patch no smaller than the whole object saves nothing, and
            // is not left on the server either.
            if (!PatchSaves(*task.job, task.size)) {
                std::error_code ignored;
                if (task.size >= 0) fs::remove(PatchPath(outDir, task.baseHex, task.job->md5Hex), ignored);
                continue;
            }
            vorn::PatchOffer offer;
            vorn::File parsed;
            ParseHash(parsed, task.baseHex);
            offer.base = parsed.hash;
            offer.size = task.size;
            task.job->patches.push_back(offer);
            ++made;
        }
    // In the order of their bases: the newest first.
    for (Job& job : jobs) {
        if (job.isSelf || !job.previous || job.md5Hex == job.previous->md5Hex) continue;
        const std::vector<std::string> bases = PatchBases(job, history);
        std::stable_sort(job.patches.begin(), job.patches.end(), [&](const auto& a, const auto& b) {
            return std::find(bases.begin(), bases.end(), ToHex(a.base)) <
                   std::find(bases.begin(), bases.end(), ToHex(b.base));
        });
    }
    return made;
}

// Drops the patches the new list does not name, and the earlier contents
// that none of its patches starts from.
void PruneHistory(const fs::path& outDir, const vorn::Manifest& manifest) {
    std::set<std::string> patches, bases;
    for (const vorn::File& entry : manifest.entries)
        for (const vorn::PatchOffer& offer : entry.patches) {
            patches.insert(PatchPath({}, ToHex(offer.base), ToHex(entry.hash)).filename().string());
            bases.insert(ToHex(offer.base));
        }
    PruneUnlistedPatches(outDir, patches);
    HistoryStore(outDir).Prune(bases);
}

// A manifest entry from a path and a digest in the publisher's own forms.
vorn::File Entry(const std::string& manifestPath, const Job& job) {
    vorn::File entry;
    entry.path = FromUtf8(manifestPath);
    ParseHash(entry, job.md5Hex);
    entry.size = job.objectSize;
    entry.unpacked = job.unpacked;
    entry.zsize = job.zstd.size;
    if (const auto zhash = DigestFromHex(job.zstd.md5Hex)) entry.zhash = *zhash;
    return entry;
}

vorn::Manifest BuildManifest(const std::vector<Job>& jobs, const PublishOptions& options) {
    vorn::Manifest manifest;
    for (const Job& job : jobs) {
        if (job.isSelf) {
            manifest.self = Entry(job.slashPath, job);
            continue;
        }
        vorn::File entry = Entry(ToManifestPath(job.slashPath), job);
        entry.timestamp = job.timestamp;
        entry.critical = MatchesAnyGlob(job.slashPath, options.criticalGlobs);
        entry.once = MatchesAnyGlob(job.slashPath, options.onceGlobs);
        entry.patches = job.patches;
        manifest.entries.push_back(std::move(entry));
    }
    return manifest;
}

std::size_t RemoveStaleObjects(const fs::path& outDir, const vorn::Manifest& previous,
                               const vorn::Manifest& current) {
    std::set<std::string> published;
    for (const auto& entry : current.entries) published.insert(ToUtf8(entry.path));
    if (current.self) published.insert(ToUtf8(current.self->path));
    std::vector<std::string> previousPaths;
    for (const auto& entry : previous.entries) previousPaths.push_back(ToUtf8(entry.path));
    if (previous.self) previousPaths.push_back(ToUtf8(previous.self->path));
    std::size_t removed = 0;
    for (const auto& path : previousPaths)
        if (!published.count(path) && RemoveStaleObject(outDir, path)) ++removed;
    return removed;
}

// The operator's signing key, read before anything is written, so that a
// key that cannot be used publishes nothing.
keys::Pkey LoadSigningKey(const PublishOptions& options) {
    if (!options.signingKey) return nullptr;
    try {
        return keys::LoadPrivateKey(*options.signingKey);
    } catch (const keys::KeyError& e) {
        throw PublishError(std::string("cannot use the signing key: ") + e.what() + "; nothing was published");
    }
}

// A list that differs from the previous one in any way gets the publish time
// as its own time; an unchanged one keeps the time it had. A new expiry is
// such a difference: a list renewed before it expires is a newer list, so
// that launchers that took it refuse the one it renewed.
void StampList(vorn::Manifest& manifest, const vorn::Manifest& previous, double publishTime,
               std::optional<double> expires) {
    manifest.expires = expires.value_or(0.0);
    manifest.published = previous.published;
    if (ManifestText(manifest) != ManifestText(previous)) manifest.published = publishTime;
}

// files.xml.sig, the signature of the exact bytes of files.xml, goes into
// place before files.xml itself, and the run's objects before both; the list
// is written out in full and signed first, so a failed write leaves the old
// release as it was. A player who reads the two
// files while they are replaced gets a list that does not match its
// signature and refuses it, and the next pass finds the pair complete.
// Without a key a signature left from an earlier signed publish is removed,
// as it no longer matches.
void WriteSignedManifest(const vorn::Manifest& manifest, const fs::path& outDir, EVP_PKEY* signingKey,
                         StagedObjects& objects) {
    const std::string text = ManifestText(manifest);
    const fs::path signature = outDir / "files.xml.sig";
    StagedFile list(outDir / "files.xml", text);
    std::string bytes;
    if (signingKey) {
        try {
            bytes = keys::Sign(signingKey, text);
        } catch (const keys::KeyError& e) {
            throw PublishError(e.what());
        }
    }
    objects.PutInPlace();
    if (signingKey) {
        StagedFile(signature, bytes).Commit();
    } else {
        std::error_code ec;
        fs::remove(signature, ec);
        if (ec) throw PublishError("cannot remove the old signature " + signature.string() + ": " + ec.message());
    }
    list.Commit();
}

}  // namespace

PublishSummary Publish(const PublishOptions& options, std::string_view serverScript, double nowSeconds) {
    const keys::Pkey signingKey = LoadSigningKey(options);
    const auto [selfName, outDir] = CheckInputs(options);
    const vorn::Manifest previous = ReadManifestFile(outDir / "files.xml");
    std::vector<Job> jobs = PlanJobs(options, selfName, outDir, previous);
    const double publishTime = PublishTime(previous, nowSeconds);
    const HistoryStore history(outDir);
    StagedObjects staged;
    RunJobs(jobs, outDir, publishTime, options.patchHistory > 0 ? &history : nullptr, staged);
    PublishSummary summary;
    summary.patches = MakePatches(jobs, outDir, options.patchHistory, summary.warnings);
    vorn::Manifest manifest = BuildManifest(jobs, options);
    std::optional<double> expires;
    if (options.expiresDays) expires = nowSeconds + *options.expiresDays * 86400.0;
    StampList(manifest, previous, publishTime, expires);

    // The script first and the manifest last: once files.xml names an
    // object, everything it needs is in place.
    WriteFileAtomically(outDir / "download.php", serverScript);
    WriteSignedManifest(manifest, outDir, signingKey.get(), staged);

    summary.files = jobs.size();
    for (const Job& job : jobs) (job.compressed ? summary.compressed : summary.kept)++;
    summary.removed = RemoveStaleObjects(outDir, previous, manifest);
    PruneHistory(outDir, manifest);
    return summary;
}

}  // namespace vorn::publish
