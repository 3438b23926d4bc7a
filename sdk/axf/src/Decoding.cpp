// The library calls: files are validated whole at open, from their header and metadata,
// and texture data is read from the file when it is asked for, into the caller's buffers.
#include <axf/decoding/AxFDecoding.h>
#include <axf/standin/AxFStandIn.h>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "Container.h"
#include "SpectralTextures.h"
#include "Switches.h"

namespace {

using namespace axfstandin::detail;
using axfstandin::FailingCall;

constexpr std::string_view kColorSpace = "sRGB,E";

// An open file, read where its bytes are needed. Every read is checked against the size
// and modification time the file had when it was opened: a file that shrinks, grows or is
// rewritten under the library makes the read fail, instead of a signal (a mapping's pages
// past a new end) or a mix of two versions of the file.
class FileReader {
public:
    // Only a regular file of at least one byte. The path is looked at first, so a FIFO or a
    // device is never opened; should it become one between that look and the open, the open
    // does not wait (O_NONBLOCK, which a FIFO without writer or a device would otherwise do)
    // and the descriptor itself is checked again.
    static std::unique_ptr<FileReader> Open(const std::string& path) {
        struct stat before {};
        if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return nullptr;
        std::unique_ptr<FileReader> reader(new FileReader);
        const int fd = reader->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return nullptr;
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size <= 0) return nullptr;
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
        reader->size_ = static_cast<std::uint64_t>(opened.st_size);
        reader->modified_ = opened.st_mtim;
        return reader;
    }
    ~FileReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // The file's size when it was opened.
    std::uint64_t Size() const { return size_; }

    // Reads `bytes` bytes at `offset` into `out`; false when the file ends before them, the
    // system refuses the read, or the file is no longer as it was opened.
    bool Read(std::uint64_t offset, std::size_t bytes, void* out) const {
        Reading();
        auto* at = static_cast<std::uint8_t*>(out);
        while (bytes > 0) {
            const ssize_t n = ::pread(fd_, at, bytes, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;  // 0: the file ends early, it shrank
            at += n;
            offset += static_cast<std::uint64_t>(n);
            bytes -= static_cast<std::size_t>(n);
        }
        // Bytes read while the file changed may belong to either version.
        return Unchanged();
    }

private:
    FileReader() = default;

    bool Unchanged() const {
        struct stat now {};
        return ::fstat(fd_, &now) == 0 && static_cast<std::uint64_t>(now.st_size) == size_ &&
               now.st_mtim.tv_sec == modified_.tv_sec && now.st_mtim.tv_nsec == modified_.tv_nsec;
    }

    int fd_ = -1;
    std::uint64_t size_ = 0;
    struct timespec modified_ {};
};

// Stored values are converted to floats through a buffer of this size, which stays in the
// cache, rather than one of the whole texture's stored size.
constexpr std::size_t kPieceBytes = std::size_t{1} << 18;

// Reads `count` stored values of `valueBytes` bytes at `offset` in pieces of whole groups
// of `group` values (a texel), handing each piece to `take`(bytes, values); false as soon
// as a piece cannot be read.
template <typename Take>
bool ReadInPieces(const FileReader& reader, std::uint64_t offset, std::uint64_t count, std::size_t valueBytes,
                  std::size_t group, Take&& take) {
    const std::size_t groupBytes = group * valueBytes;
    const std::size_t pieceValues = std::max<std::size_t>(1, kPieceBytes / groupBytes) * group;
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(pieceValues, count)) * valueBytes);
    for (std::uint64_t done = 0; done < count;) {
        const auto values = static_cast<std::size_t>(std::min<std::uint64_t>(pieceValues, count - done));
        if (!reader.Read(offset + done * valueBytes, values * valueBytes, piece.data())) return false;
        take(piece.data(), values);
        done += values;
    }
    return true;
}

// The library's data type of a texture stored in one of the container's types: the
// container keeps codes of its own (docs/axf-container.md), the calls answer with the
// library's. The reader admits no other stored type.
int LibraryDataType(std::int32_t storedType) {
    namespace v = axf::decoding::v1_8;
    switch (storedType) {
        case kTypeUInt8: return v::TEXTURE_TYPE_BYTE;
        case kTypeFloat16: return v::TEXTURE_TYPE_HALF;
        case kTypeFloat32: return v::TEXTURE_TYPE_FLOAT;
    }
    return -1;
}

// The file system's name of a wide path: UTF-8, except that U+DC80 to U+DCFF stand for
// the single bytes 0x80 to 0xFF of a name that is not UTF-8 (how the host's string holds
// such a name). False for any other surrogate or a value above U+10FFFF.
bool WidePathToBytes(const wchar_t* path, std::string& bytes) {
    std::string encoded;
    for (const wchar_t* p = path; *p != 0; ++p) {
        const auto c = static_cast<char32_t>(*p);
        if (c >= 0xDC80 && c <= 0xDCFF) {
            bytes.push_back(static_cast<char>(c - 0xDC00));
            continue;
        }
        if (!EncodeUtf8(std::u32string_view(&c, 1), encoded)) return false;
        bytes += encoded;
    }
    return true;
}

// Copies a name into a caller's buffer of `size` bytes, terminated; false when it does
// not fit (nothing written then).
bool CopyName(std::string_view name, char* buffer, int size) {
    if (buffer == nullptr || size < 1 || name.size() >= static_cast<std::size_t>(size)) return false;
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    return true;
}

}  // namespace

namespace axf::decoding::v1_8 {

struct OpenFile;

struct AxFRepresentationHandle {
    OpenFile* owner = nullptr;
    const RepresentationView* view = nullptr;
};

struct AxFMaterialHandle {
    std::wstring displayName;
    std::vector<AxFRepresentationHandle> representations;
};

// An open container: the file, its header and metadata read whole, the views into them
// and the handles handed out. Shared by the file handle and every decoder made from it.
struct OpenFile : std::enable_shared_from_this<OpenFile> {
    explicit OpenFile(std::unique_ptr<FileReader> r) : reader(std::move(r)) { ++LiveFiles(); }
    ~OpenFile() { --LiveFiles(); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    std::unique_ptr<FileReader> reader;
    std::vector<std::uint8_t> prefix;  // the header and the metadata, which the views point into
    ContainerView view;
    std::vector<AxFMaterialHandle> materials;
};

struct AxFFileHandle {
    std::shared_ptr<OpenFile> file;
};

namespace {

std::shared_ptr<OpenFile> Load(std::unique_ptr<FileReader> reader) {
    auto file = std::make_shared<OpenFile>(std::move(reader));
    const FileReader& r = *file->reader;
    std::uint8_t header[kHeaderSize] = {};
    const std::size_t headerBytes = static_cast<std::size_t>(std::min<std::uint64_t>(kHeaderSize, r.Size()));
    if (!r.Read(0, headerBytes, header)) return nullptr;
    // The metadata is bounded by the real file, which it lies in.
    file->prefix.resize(static_cast<std::size_t>(PrefixBytes(header, r.Size())));
    if (!r.Read(0, file->prefix.size(), file->prefix.data())) return nullptr;
    std::string error;
    if (!ParseContainer(file->prefix.data(), file->prefix.size(), r.Size(), file->view, error))
        return nullptr;
    file->materials.resize(file->view.materials.size());
    for (std::size_t m = 0; m < file->view.materials.size(); ++m) {
        const MaterialView& mv = file->view.materials[m];
        AxFMaterialHandle& handle = file->materials[m];
        std::u32string wide;
        DecodeUtf8(mv.name, wide);  // validated by the parser
        handle.displayName.assign(wide.begin(), wide.end());
        for (const RepresentationView& rv : mv.representations)
            handle.representations.push_back({file.get(), &rv});
    }
    return file;
}

bool ProfileListed(std::string_view name, const VersionedCompatibilityProfile* list, int count) {
    if (list == nullptr) return false;
    for (int i = 0; i < count; ++i)
        if (list[i].name != nullptr && name == list[i].name) return true;
    return false;
}

}  // namespace

AxFFileHandle* axfOpenFileW(const wchar_t* path, bool /*readOnly*/, bool /*quiet*/) {
    Allocating();
    static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide paths are UTF-32 here");
    if (path == nullptr || Fails(FailingCall::OpenFile)) return nullptr;
    std::string bytes;
    if (*path == 0 || !WidePathToBytes(path, bytes)) return nullptr;
    std::unique_ptr<FileReader> reader = FileReader::Open(bytes);
    if (!reader) return nullptr;
    std::shared_ptr<OpenFile> file = Load(std::move(reader));
    if (!file) return nullptr;
    return new (std::nothrow) AxFFileHandle{std::move(file)};
}

bool axfCloseFile(AxFFileHandle* file) {
    if (file == nullptr) return false;
    delete file;
    return true;
}

int axfGetNumberOfMaterials(AxFFileHandle* file) {
    if (file == nullptr) return 0;
    return static_cast<int>(file->file->materials.size());
}

AxFMaterialHandle* axfGetMaterial(AxFFileHandle* file, int index) {
    if (file == nullptr || index < 0 || static_cast<std::size_t>(index) >= file->file->materials.size())
        return nullptr;
    return &file->file->materials[static_cast<std::size_t>(index)];
}

int axfGetMaterialDisplayName(AxFMaterialHandle* material, wchar_t* buffer, int size) {
    if (material == nullptr) return 0;
    const std::size_t needed = material->displayName.size() + 1;  // bounded by the name limit
    if (buffer != nullptr) {
        if (size < 0 || static_cast<std::size_t>(size) < needed) return -1;
        std::copy(material->displayName.begin(), material->displayName.end(), buffer);
        buffer[needed - 1] = L'\0';
    }
    return static_cast<int>(needed);
}

AxFRepresentationHandle* axfGetBestCompatibleRepresentation(
    AxFMaterialHandle* material, const VersionedCompatibilityProfile* profiles, int numProfiles,
    const VersionedCompatibilityProfile* topProfiles, int numTopProfiles, int* version) {
    if (version != nullptr) *version = 0;
    if (material == nullptr) return nullptr;
    for (AxFRepresentationHandle& rep : material->representations) {
        const RepresentationView& rv = *rep.view;
        // An empty compatibility list stands for the representation's own profile.
        const CompatibleView own{rv.profile.name, rv.profile.version, {}};
        const CompatibleView* begin = rv.compatible.empty() ? &own : rv.compatible.data();
        const CompatibleView* end = rv.compatible.empty() ? &own + 1 : begin + rv.compatible.size();
        for (const CompatibleView* entry = begin; entry != end; ++entry) {
            if (!ProfileListed(entry->name, profiles, numProfiles)) continue;
            if (!entry->top.empty() && !ProfileListed(entry->top, topProfiles, numTopProfiles)) continue;
            if (version != nullptr) *version = entry->version;
            return &rep;
        }
    }
    return nullptr;
}

bool axfGetRepresentationClass(AxFRepresentationHandle* rep, char* buffer, int size) {
    return rep != nullptr && !Fails(FailingCall::RepresentationClass) &&
           CopyName(rep->view->className, buffer, size);
}

bool axfGetRepresentationIsSpectral(AxFRepresentationHandle* rep) {
    return rep != nullptr && rep->view->spectral;
}

bool axfGetPreviewImageInfo(AxFRepresentationHandle* rep, int index, int& width, int& height,
                            int& channels, float& widthMM, float& heightMM) {
    if (rep == nullptr || index != 0 || !rep->view->preview || Fails(FailingCall::PreviewImageInfo))
        return false;
    const PreviewView& p = *rep->view->preview;
    width = p.width;
    height = p.height;
    channels = p.channels;
    widthMM = rep->view->widthMM;
    heightMM = rep->view->heightMM;
    return true;
}

bool axfGetPreviewImage(AxFRepresentationHandle* rep, int index, const char* colorSpace,
                        float* buffer, int width, int height, int channels, int mode) {
    if (rep == nullptr || index != 0 || !rep->view->preview || colorSpace == nullptr ||
        kColorSpace != colorSpace || buffer == nullptr || mode != 1 || Fails(FailingCall::PreviewImage))
        return false;
    const PreviewView& p = *rep->view->preview;
    if (width != p.width || height != p.height || channels != p.channels) return false;
    const std::size_t count = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) *
                              static_cast<std::size_t>(p.channels);  // checked at open
    // Stored as float32, the type handed out.
    return rep->owner->reader->Read(p.offset, count * sizeof(float), buffer);
}

// One decoder: a representation or one of its layers. Its spectral textures are computed:
// a spectral decoder resamples them to its target wavelengths, a colour decoder reduces them
// to its colour space.
struct TextureDecoder::Impl {
    std::shared_ptr<OpenFile> file;  // keeps the file open
    const RepresentationView* rep = nullptr;
    const ProfileView* profile = nullptr;
    const BodyView* body = nullptr;
    bool isLayer = false;
    std::vector<float> targetWavelengths;  // empty: a colour decoder
    std::vector<WavelengthSample> samples;
    RgbWeights rgbWeights;  // a colour decoder of a spectral representation

    // The texture or property at index; null when out of range or made to fail for `call`.
    const TextureView* Texture(int index, std::optional<FailingCall> call = std::nullopt) const {
        if (index < 0 || static_cast<std::size_t>(index) >= body->textures.size()) return nullptr;
        const TextureView* t = &body->textures[static_cast<std::size_t>(index)];
        return call && Fails(*call, t->name) ? nullptr : t;
    }
    const PropertyView* Property(int index, std::optional<FailingCall> call = std::nullopt) const {
        if (index < 0 || static_cast<std::size_t>(index) >= body->properties.size()) return nullptr;
        const PropertyView* p = &body->properties[static_cast<std::size_t>(index)];
        return call && Fails(*call, p->name) ? nullptr : p;
    }
    // Spectral textures only exist in spectral representations, where every decoder
    // computes them.
    static bool Computes(const TextureView& t) { return t.spectral; }
    std::size_t ComputedChannels() const {
        return targetWavelengths.empty() ? 3 : targetWavelengths.size();
    }
    // The values of a computed texture; they must still be countable in bytes.
    std::optional<std::uint64_t> ComputedValues(const TextureView& t) const {
        const std::optional<std::uint64_t> values =
            CheckedMul(t.valueCount / static_cast<std::uint64_t>(t.channels), ComputedChannels());
        return values && CheckedMul(*values, sizeof(float)) ? values : std::nullopt;
    }

    // Channel count and data type as handed out; false when the output cannot be sized.
    bool Geometry(const TextureView& t, int& channels, int& dataType) const;
    // Writes the texture's values in dataType (the stored type, or float32) into buffer.
    bool Data(const TextureView& t, int dataType, void* buffer) const;
    // The values of a texture whose geometry a test overrode, as that geometry holds them.
    bool OverriddenData(const TextureView& t, const TextureSizeOverride& o, int dataType, void* buffer) const;

    void SetTargets(std::vector<float> targets) {
        targetWavelengths = std::move(targets);
        samples.clear();
        for (const float target : targetWavelengths) samples.push_back(SampleAt(rep->wavelengths, target));
    }
};

TextureDecoder::TextureDecoder(Impl* impl) : impl_(impl) { ++LiveDecoders(); }

TextureDecoder::~TextureDecoder() {
    delete impl_;
    --LiveDecoders();
}

namespace {

TextureDecoder::Impl* NewWholeImpl(AxFRepresentationHandle* rep) {
    auto* impl = new (std::nothrow) TextureDecoder::Impl;
    if (impl == nullptr) return nullptr;
    impl->file = rep->owner->shared_from_this();
    impl->rep = rep->view;
    impl->profile = &rep->view->profile;
    impl->body = &rep->view->body;
    return impl;
}

}  // namespace

TextureDecoder* TextureDecoder::create(AxFRepresentationHandle* rep, const char* colorSpace,
                                       int /*flags*/, int /*version*/, ProgressCallback /*callback*/,
                                       void* /*userData*/) {
    Allocating();
    if (rep == nullptr || colorSpace == nullptr || kColorSpace != colorSpace || Fails(FailingCall::Create))
        return nullptr;
    std::unique_ptr<Impl> impl(NewWholeImpl(rep));
    if (!impl) return nullptr;
    // Spectra are handed out in the decoder's colour space, never as raw samples.
    if (rep->view->spectral) impl->rgbWeights = SrgbEWeights(rep->view->wavelengths);
    auto* decoder = new (std::nothrow) TextureDecoder(impl.get());
    if (decoder != nullptr) impl.release();
    return decoder;
}

TextureDecoder* TextureDecoder::createSpectral(AxFRepresentationHandle* rep, const float* wavelengths,
                                               int numWavelengths, int /*flags*/, int /*options*/,
                                               ProgressCallback /*callback*/, void* /*userData*/) {
    Allocating();
    if (rep == nullptr || !rep->view->spectral || wavelengths == nullptr || numWavelengths < 1 ||
        Fails(FailingCall::CreateSpectral))
        return nullptr;
    std::vector<float> targets(wavelengths, wavelengths + numWavelengths);
    if (!std::all_of(targets.begin(), targets.end(), [](float w) { return std::isfinite(w); }))
        return nullptr;
    std::unique_ptr<Impl> impl(NewWholeImpl(rep));
    if (!impl) return nullptr;
    impl->SetTargets(std::move(targets));
    auto* decoder = new (std::nothrow) TextureDecoder(impl.get());
    if (decoder != nullptr) impl.release();
    return decoder;
}

void TextureDecoder::destroy(TextureDecoder** decoder) {
    if (decoder == nullptr || *decoder == nullptr) return;
    delete *decoder;
    *decoder = nullptr;
}

void TextureDecoder::destroy() { delete this; }

TextureDecoder* TextureDecoder::createLayerDecoder(int layer, ProgressCallback /*callback*/,
                                                   void* /*userData*/) {
    Allocating();
    if (impl_->isLayer || layer < 0 || static_cast<std::size_t>(layer) >= impl_->rep->layers.size() ||
        Fails(FailingCall::CreateLayerDecoder))
        return nullptr;
    auto impl = std::make_unique<Impl>(*impl_);
    const LayerView& lv = impl_->rep->layers[static_cast<std::size_t>(layer)];
    impl->profile = &lv.profile;
    impl->body = &lv.body;
    impl->isLayer = true;
    auto* decoder = new (std::nothrow) TextureDecoder(impl.get());
    if (decoder != nullptr) impl.release();
    return decoder;
}

int TextureDecoder::getNumLayers() const {
    return impl_->isLayer ? 0 : static_cast<int>(impl_->rep->layers.size());
}

bool TextureDecoder::getRepresentationCompatibilityProfile(char* buffer, int size, int& version) const {
    if (Fails(FailingCall::CompatibilityProfile) || !CopyName(impl_->profile->name, buffer, size))
        return false;
    version = impl_->profile->version;
    return true;
}

int TextureDecoder::getNumTextures() const { return static_cast<int>(impl_->body->textures.size()); }

bool TextureDecoder::getTextureName(int index, char* buffer, int size) const {
    const TextureView* t = impl_->Texture(index, FailingCall::TextureName);
    return t != nullptr && CopyName(t->name, buffer, size);
}

bool TextureDecoder::Impl::Geometry(const TextureView& t, int& channels, int& dataType) const {
    // Computed values are only handed out as float32.
    const bool computed = Computes(t);
    if (computed && !ComputedValues(t)) return false;
    channels = computed ? static_cast<int>(ComputedChannels()) : t.channels;
    dataType = computed ? TEXTURE_TYPE_FLOAT : LibraryDataType(t.type);
    return true;
}

bool TextureDecoder::Impl::Data(const TextureView& t, int dataType, void* buffer) const {
    const FileReader& reader = *file->reader;
    const std::size_t valueBytes = BytesPerValue(t.type);
    if (Computes(t)) {
        if (dataType != TEXTURE_TYPE_FLOAT || !ComputedValues(t)) return false;
        const std::size_t stored = static_cast<std::size_t>(t.channels);
        std::vector<float> texel(stored);
        auto* out = static_cast<float*>(buffer);
        return ReadInPieces(reader, t.offset, t.valueCount, valueBytes, stored,
                            [&](const std::uint8_t* piece, std::size_t values) {
            for (std::size_t i = 0; i < values; i += stored) {
                DecodeValues(piece + i * valueBytes, t.type, stored, texel.data());
                if (targetWavelengths.empty()) {
                    std::array<double, 3> rgb{0.0, 0.0, 0.0};
                    for (std::size_t k = 0; k < stored; ++k)
                        for (std::size_t c = 0; c < 3; ++c) rgb[c] += rgbWeights[k][c] * texel[k];
                    for (const double v : rgb) *out++ = static_cast<float>(v);
                    continue;
                }
                for (const WavelengthSample& s : samples) {
                    const float a = texel[s.lower], b = texel[s.upper];
                    *out++ = s.lower == s.upper ? a : a + s.t * (b - a);
                }
            }
        });
    }
    // Straight from the file into the caller's buffer.
    if (dataType == LibraryDataType(t.type))
        return reader.Read(t.offset, static_cast<std::size_t>(t.valueCount * valueBytes), buffer);
    if (dataType != TEXTURE_TYPE_FLOAT) return false;
    auto* out = static_cast<float*>(buffer);
    return ReadInPieces(reader, t.offset, t.valueCount, valueBytes, 1,
                        [&](const std::uint8_t* piece, std::size_t values) {
        DecodeValues(piece, t.type, values, out);
        out += values;
    });
}

bool TextureDecoder::Impl::OverriddenData(const TextureView& t, const TextureSizeOverride& o, int dataType,
                                          void* buffer) const {
    std::optional<std::uint64_t> count = CheckedMul(static_cast<std::uint64_t>(std::max(o.width, 0)),
                                                   static_cast<std::uint64_t>(std::max(o.height, 0)));
    if (count) count = CheckedMul(*count, static_cast<std::uint64_t>(std::max(o.depth, 0)));
    if (count) count = CheckedMul(*count, static_cast<std::uint64_t>(std::max(o.channels, 0)));
    const bool asStored = dataType == LibraryDataType(t.type) && !Computes(t);
    if (!count || *count == 0 || (!asStored && dataType != TEXTURE_TYPE_FLOAT)) return false;
    const std::size_t valueBytes = asStored ? BytesPerValue(t.type) : sizeof(float);
    const std::optional<std::uint64_t> bytes = CheckedMul(*count, valueBytes);
    if (!bytes) return false;
    // The real values first, in a buffer of their own size, then as many as the
    // reported geometry holds.
    const std::optional<std::uint64_t> computed = ComputedValues(t);
    if (Computes(t) && !computed) return false;
    const std::uint64_t realValues = Computes(t) ? *computed : t.valueCount;
    std::vector<std::uint8_t> real(static_cast<std::size_t>(realValues * valueBytes));
    if (!Data(t, dataType, real.data())) return false;
    const std::size_t copied = static_cast<std::size_t>(std::min<std::uint64_t>(real.size(), *bytes));
    std::memcpy(buffer, real.data(), copied);
    std::memset(static_cast<std::uint8_t*>(buffer) + copied, 0, static_cast<std::size_t>(*bytes) - copied);
    return true;
}

bool TextureDecoder::getTextureSize(int index, int level, int& width, int& height, int& depth,
                                    int& channels, int& dataType) const {
    const TextureView* t = impl_->Texture(index, FailingCall::TextureSize);
    if (t == nullptr || level != 0 || !impl_->Geometry(*t, channels, dataType)) return false;
    width = t->width;
    height = t->height;
    depth = t->depth;
    if (const TextureSizeOverride* o = OverriddenTextureSize(t->name)) {
        width = o->width, height = o->height, depth = o->depth, channels = o->channels;
    }
    return true;
}

bool TextureDecoder::getTextureParams(int index, int& mipLevels, int& width, int& height, int& depth,
                                      int& channels, bool& isArray) const {
    const TextureView* t = impl_->Texture(index, FailingCall::TextureParams);
    int dataType = 0;
    if (t == nullptr || !impl_->Geometry(*t, channels, dataType)) return false;
    mipLevels = 1;
    width = t->width;
    height = t->height;
    depth = t->depth;
    isArray = t->array;
    if (const TextureSizeOverride* o = OverriddenTextureSize(t->name)) {
        width = o->width, height = o->height, depth = o->depth, channels = o->channels;
    }
    return true;
}

bool TextureDecoder::getTextureData(int index, int level, int dataType, void* buffer) const {
    Allocating();
    const TextureView* t = impl_->Texture(index, FailingCall::TextureData);
    if (t == nullptr || level != 0 || buffer == nullptr) return false;
    const TextureSizeOverride* o = OverriddenTextureSize(t->name);
    return o != nullptr ? impl_->OverriddenData(*t, *o, dataType, buffer) : impl_->Data(*t, dataType, buffer);
}

bool TextureDecoder::getTextureSizeMM(int index, float& widthMM, float& heightMM) const {
    const TextureView* t = impl_->Texture(index, FailingCall::TextureSizeMM);
    if (t == nullptr) return false;
    widthMM = t->hasSizeMM ? t->widthMM : impl_->rep->widthMM;
    heightMM = t->hasSizeMM ? t->heightMM : impl_->rep->heightMM;
    return true;
}

float TextureDecoder::getWidthMM() const { return impl_->rep->widthMM; }
float TextureDecoder::getHeightMM() const { return impl_->rep->heightMM; }

int TextureDecoder::getNumProperties() const {
    return static_cast<int>(impl_->body->properties.size());
}

bool TextureDecoder::getPropertyName(int index, char* buffer, int size) const {
    const PropertyView* p = impl_->Property(index, FailingCall::PropertyName);
    return p != nullptr && CopyName(p->name, buffer, size);
}

int TextureDecoder::getPropertySize(int index) const {
    const PropertyView* p = impl_->Property(index);
    if (p == nullptr) return -1;
    if (const std::optional<std::int32_t> bytes = OverriddenPropertySize(p->name)) return *bytes;
    return static_cast<int>(p->byteCount);  // bounded at open
}

int TextureDecoder::getPropertyType(int index) const {
    const PropertyView* p = impl_->Property(index);
    return p == nullptr ? -1 : p->type;
}

bool TextureDecoder::getProperty(int index, void* buffer, int type, int byteCount) const {
    const PropertyView* p = impl_->Property(index, FailingCall::Property);
    // A read of nothing holds an empty property whole, but no byte of one that has bytes.
    const bool empty = p != nullptr && p->byteCount == 0;
    if (p == nullptr || buffer == nullptr || type != p->type || byteCount < 0 ||
        (byteCount == 0 && !empty) || static_cast<std::uint32_t>(byteCount) > p->byteCount)
        return false;
    if (byteCount > 0) std::memcpy(buffer, p->data, static_cast<std::size_t>(byteCount));
    return true;
}

}  // namespace axf::decoding::v1_8
