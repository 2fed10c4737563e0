/* Calls the installed library through its installed header and prints what
 * it got, one line per check, for the install test to compare. With a device
 * binary path as argument it also loads that kernel, which needs the device
 * ELF service beside the library. */
#include <tarn_ci_compiler.h>

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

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
