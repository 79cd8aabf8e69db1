/*
 * Defines the libzip functions itself, as thin forwarders to the library opened at run time. One
 * macro list of names yields both the struct of function pointers and the code that fills it. The
 * first call through any forwarder opens the library and resolves the whole list; later calls go
 * through the stored pointers. If the library or a listed function cannot be found the process
 * ends, so no forwarder meets a null pointer.
 */
#include "book/platform/ZipLibrary.h"
#include "base/LibrarySymbol.h"

#include <cstdio>
#include <cstdlib>
#include <zip.h>

namespace
{
// Every libzip function the programs, their tests and benchmarks call.
#define QVX_ZIP_FUNCTIONS(X)                                                                       \
    X(zip_close) X(zip_delete) X(zip_discard) X(zip_error_fini) X(zip_error_init)                  \
    X(zip_error_code_zip) X(zip_error_init_with_code) X(zip_error_set) X(zip_error_strerror)       \
    X(zip_error_to_data) X(zip_file_get_error)                                                     \
    X(zip_fclose) X(zip_file_add) X(zip_file_replace) X(zip_file_strerror) X(zip_fopen_index)      \
    X(zip_fread) X(zip_get_name) X(zip_get_num_entries) X(zip_name_locate) X(zip_open)             \
    X(zip_open_from_source) X(zip_set_file_compression) X(zip_source_buffer)                       \
    X(zip_source_buffer_create) X(zip_source_free) X(zip_source_function_create)                   \
    X(zip_source_seek_compute_offset) X(zip_stat_index) X(zip_stat_init) X(zip_strerror)           \
    X(zip_get_error) X(zip_error_code_system) X(zip_error_system_type)

// Holds one pointer for each listed function. A further libzip function needs both an entry in the
// list and a forwarder below; a forwarder whose name is not in the list does not compile.
struct ZipApi
{
// The type comes from the declaration in zip.h, so zip_fclose becomes a pointer of type int
// (*)(zip_file_t*) and cannot drift from the header. The leading :: names the global function, not
// the member being declared.
#define QVX_ZIP_MEMBER(name) decltype(&::name) name = nullptr;
    QVX_ZIP_FUNCTIONS(QVX_ZIP_MEMBER)
#undef QVX_ZIP_MEMBER
};

// Gives the filled table, which is constant from then on. The library handle is not kept and never
// closed, so the pointers stay valid until the process ends.
const ZipApi& Zip()
{
    static const ZipApi api = [] {
        ZipApi loaded;
        // The number in the name is the library's binary interface, and the pointer types taken
        // from zip.h must match it. RTLD_NOW brings out unresolved dependencies here and not in
        // the middle of a later call.
        void* library = dlopen("libzip.so.4", RTLD_NOW | RTLD_LOCAL);
        // Holds the reason for failure: the loader's message, or else the name of the first
        // function not found. Null means all went well so far.
        const char* missing = library ? nullptr : dlerror();
// Once missing is set the remaining names are skipped, so the first failure is the one told. The #
// turns the function's name into the string to look up.
#define QVX_ZIP_RESOLVE(name)                                                                      \
    if (library && !missing && !ResolveSymbol(library, #name, loaded.name))                       \
        missing = #name;
        QVX_ZIP_FUNCTIONS(QVX_ZIP_RESOLVE)
#undef QVX_ZIP_RESOLVE
        if (missing)
        {
            std::fprintf(stderr, "libzip.so.4 cannot be loaded: %s\n", missing);
            // Ends without running static destructors or exit handlers, which could call a zip_
            // function again while the table is still being initialised.
            std::_Exit(127);
        }
        return loaded;
    }();
    return api;
}
} // namespace

void PreloadZipLibrary()
{
    // The table itself is not needed here; asking for it is what loads the library.
    Zip();
}

// C linkage, as zip.h declares these functions, so callers include that header and call the usual
// names, and the linker binds them here.
extern "C"
{
// The inner zip_close is the pointer in the table, not this function, so there is no recursion.
// The same holds for the forwarders below; they check nothing and keep nothing, so libzip's own
// rules on arguments, errors and ownership apply to their callers.
int zip_close(zip_t* archive) { return Zip().zip_close(archive); }
int zip_delete(zip_t* archive, zip_uint64_t index) { return Zip().zip_delete(archive, index); }
void zip_discard(zip_t* archive) { Zip().zip_discard(archive); }
void zip_error_fini(zip_error_t* error) { Zip().zip_error_fini(error); }
// Even a call that needs no archive, such as this one, loads the library when it is the first.
void zip_error_init(zip_error_t* error) { Zip().zip_error_init(error); }
void zip_error_init_with_code(zip_error_t* error, int code) { Zip().zip_error_init_with_code(error, code); }
void zip_error_set(zip_error_t* error, int zip, int system) { Zip().zip_error_set(error, zip, system); }
const char* zip_error_strerror(zip_error_t* error) { return Zip().zip_error_strerror(error); }
zip_int64_t zip_error_to_data(const zip_error_t* error, void* data, zip_uint64_t length)
{
    return Zip().zip_error_to_data(error, data, length);
}
int zip_fclose(zip_file_t* file) { return Zip().zip_fclose(file); }
zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags)
{
    return Zip().zip_file_add(archive, name, source, flags);
}
int zip_file_replace(zip_t* archive, zip_uint64_t index, zip_source_t* source, zip_flags_t flags)
{
    return Zip().zip_file_replace(archive, index, source, flags);
}
const char* zip_file_strerror(zip_file_t* file) { return Zip().zip_file_strerror(file); }
zip_error_t* zip_file_get_error(zip_file_t* file) { return Zip().zip_file_get_error(file); }
int zip_error_code_zip(const zip_error_t* error) { return Zip().zip_error_code_zip(error); }
zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags)
{
    return Zip().zip_fopen_index(archive, index, flags);
}
zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t length)
{
    return Zip().zip_fread(file, buffer, length);
}
const char* zip_get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags)
{
    return Zip().zip_get_name(archive, index, flags);
}
zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) { return Zip().zip_get_num_entries(archive, flags); }
zip_int64_t zip_name_locate(zip_t* archive, const char* name, zip_flags_t flags)
{
    return Zip().zip_name_locate(archive, name, flags);
}
zip_t* zip_open(const char* path, int flags, int* error) { return Zip().zip_open(path, flags, error); }
zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error)
{
    return Zip().zip_open_from_source(source, flags, error);
}
int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t level)
{
    return Zip().zip_set_file_compression(archive, index, method, level);
}
// With freeData set libzip releases the data with free(), so it must then come from malloc.
zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t length, int freeData)
{
    return Zip().zip_source_buffer(archive, data, length, freeData);
}
zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t length, int freeData, zip_error_t* error)
{
    return Zip().zip_source_buffer_create(data, length, freeData, error);
}
void zip_source_free(zip_source_t* source) { Zip().zip_source_free(source); }
// The callback is passed on as it is: libzip calls it directly, not through the table.
zip_source_t* zip_source_function_create(zip_source_callback callback, void* userdata, zip_error_t* error)
{
    return Zip().zip_source_function_create(callback, userdata, error);
}
zip_int64_t zip_source_seek_compute_offset(zip_uint64_t offset, zip_uint64_t length, void* data,
                                           zip_uint64_t dataLength, zip_error_t* error)
{
    return Zip().zip_source_seek_compute_offset(offset, length, data, dataLength, error);
}
int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat)
{
    return Zip().zip_stat_index(archive, index, flags, stat);
}
void zip_stat_init(zip_stat_t* stat) { Zip().zip_stat_init(stat); }
const char* zip_strerror(zip_t* archive) { return Zip().zip_strerror(archive); }
zip_error_t* zip_get_error(zip_t* archive) { return Zip().zip_get_error(archive); }
int zip_error_code_system(const zip_error_t* error) { return Zip().zip_error_code_system(error); }
int zip_error_system_type(const zip_error_t* error) { return Zip().zip_error_system_type(error); }
}
