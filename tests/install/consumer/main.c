/* Calls the installed library through its installed header and prints what
 * it got, one line per check, for the install test to compare. With a device
 * binary path as argument it also loads that kernel, which needs the device
 * ELF service beside the library, and reads the handle ciGetLinkOutELF()
 * gives through the service as the installed service header describes it. */
#include <tarn_ci_compiler.h>
#include <tarn_elf_service.h>

#include <dlfcn.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void *readFile(const char *path, long *size) {
    FILE *f = fopen(path, "rb");
    void *bytes = NULL;
    if (f == NULL)
        return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (*size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0) {
        bytes = malloc((size_t)*size);
        if (bytes != NULL && fread(bytes, 1, (size_t)*size, f) != (size_t)*size) {
            free(bytes);
            bytes = NULL;
        }
    }
    fclose(f);
    return bytes;
}

/* The service's entry point `name`, or null. */
static void *serviceEntry(const char *name) {
    /* The copy of the service that the library opened by the same name. */
    void *service = dlopen(TARN_ELF_SERVICE_FILE, RTLD_LAZY);
    return service != NULL ? dlsym(service, name) : NULL;
}

/* The .text size that the service reads from the link output's own copy of
 * the binary; the handle is released through the service. */
static void printServiceTextSize(const CiLinkOut *linkOut) {
    void *getSize = serviceEntry(TARN_ELF_GET_SECTION_SIZE_NAME);
    void *release = serviceEntry(TARN_ELF_FREE_NAME);
    TarnELFGetSectionSizeFn getSizeFn;
    TarnELFFreeFn releaseFn;
    TARNELF *elf;

    if (getSize == NULL || release == NULL) {
        printf("service entry points missing\n");
        return;
    }
    /* memcpy: ISO C has no cast from an object pointer to a function pointer. */
    memcpy(&getSizeFn, &getSize, sizeof getSizeFn);
    memcpy(&releaseFn, &release, sizeof releaseFn);
    elf = ciGetLinkOutELF(linkOut);
    printf("service text %" PRIu64 "\n", elf != NULL ? getSizeFn(elf, ".text") : UINT64_MAX);
    releaseFn(elf);
}

static int loadKernel(const char *path) {
    long size = 0;
    void *binary = readFile(path, &size);
    CiLinkOut *linkOut = NULL;
    CiCompileOutInfo compileInfo;
    CiFuncOutInfo funcInfo;
    CiLinkOutInfo linkInfo;
    uint32_t i;

    if (binary == NULL) {
        printf("cannot read %s\n", path);
        return 1;
    }
    printf("exeinfo %" PRIx64 " version %d\n", _ciGetExeInfo(binary, (uint32_t)size),
           _ciGetBinaryVersion(binary, (uint32_t)size));
    if (_ciCreateKernelWithBinary(binary, (uint64_t)size, &linkOut) != 1 || linkOut == NULL) {
        printf("kernel rejected\n");
        free(binary);
        return 1;
    }
    free(binary);
    ciGetCompileOutInfo(&compileInfo, ciGetBinaryCompileOut(linkOut));
    ciGetFuncOutInfo(&funcInfo, compileInfo.funcs, 0);
    printf("kernel funcs %" PRIu32 " %s args %" PRIu32 ":", compileInfo.funcCount,
           funcInfo.name != NULL ? funcInfo.name : "(null)", funcInfo.argCount);
    for (i = 0; i < funcInfo.argCount; ++i) {
        CiArgOutInfo argInfo;
        ciGetArgOutInfo(&argInfo, funcInfo.argTypes, i);
        printf(" %" PRIx64 "/%" PRIu32, argInfo.argType, ciGetTySize(argInfo.argType));
    }
    printf("\n");
    ciGetLinkOutInfo(&linkInfo, linkOut);
    printf("stacks %" PRIu32 " %" PRIu32 " %" PRIu32 " local %" PRIu32 " async %" PRIu32
           " text %" PRIu32 "\n",
           linkInfo.rvStackSize, linkInfo.vcuStackSize, linkInfo.vpuStackSize, linkInfo.localSize,
           linkInfo.asyncCopySize, ciGetLinkOutInstrBuf(linkOut).size);
    printServiceTextSize(linkOut);
    ciFreeLinkOut(&linkOut);
    printf("released %s\n", linkOut == NULL ? "yes" : "no");
    return 0;
}

int main(int argc, char **argv) {
    uint64_t handle = 0;
    int32_t initialized;
    CiCompileOutList *list = ciNewCompileOutList(3);

    printf("list %" PRIu32 " %s\n", ciGetCompileOutCount(list),
           list != NULL && ciGetCompileOut(list, 0) == NULL ? "empty" : "not-empty");
    ciFreeCompileOutList(&list);
    printf("list released %s\n", list == NULL ? "yes" : "no");

    printf("tysize %" PRIu32 "\n", ciGetTySize(0x820));

    initialized = ciInitializeCompiler(&handle);
    printf("init %" PRId32 " %" PRIx64 "\n", initialized, handle);
    printf("compile %" PRId32 "\n", ciCompile(handle, "", 0, "", NULL));
    ciFinalizeCompiler(&handle);
    printf("finalize %" PRIx64 "\n", handle);

    return argc > 1 ? loadKernel(argv[1]) : 0;
}
