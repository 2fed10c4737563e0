/* Asks the installed inspection library, through its installed header, why
 * the installed compiler library refuses each binary given, and prints the
 * reason code, its name, the section, the byte and the message, one line
 * each, after a line on the device ELF service. */
#include <tarn_ci_compiler.h>
#include <tarn_ci_inspect.h>

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

static unsigned char *readFile(const char *path, size_t *size) {
    FILE *f = fopen(path, "rb");
    unsigned char *bytes = NULL;
    long length = 0;
    if (f == NULL)
        return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (length = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0) {
        bytes = malloc((size_t)length);
        if (bytes != NULL && fread(bytes, 1, (size_t)length, f) != (size_t)length) {
            free(bytes);
            bytes = NULL;
        }
    }
    *size = (size_t)length;
    fclose(f);
    return bytes;
}

int main(int argc, char **argv) {
    const char *message = NULL;
    const CiInspectReason service = ciInspectService(&message);
    int i;
    printf("service %d %s%s%s\n", (int)service, ciInspectReasonName(service),
           message[0] != '\0' ? ": " : "", message);
    for (i = 1; i < argc; ++i) {
        size_t size = 0;
        unsigned char *bytes = readFile(argv[i], &size);
        CiLinkOut *linkOut = NULL;
        CiInspection *inspection;
        CiInspectRefusal refusal;
        if (bytes == NULL) {
            printf("cannot read a binary\n");
            return 1;
        }
        if (_ciCreateKernelWithBinary(bytes, size, &linkOut) == 1) {
            printf("accepted\n");
            ciFreeLinkOut(&linkOut);
        } else {
            inspection = ciInspectBinary(bytes, size, 0);
            ciInspectRefusal(inspection, &refusal);
            printf("refused %d %s section %s", (int)refusal.reason, refusal.name,
                   refusal.section != NULL ? refusal.section : "-");
            if (refusal.hasOffset)
                printf(" offset %" PRIu64, refusal.offset);
            else
                printf(" offset -");
            printf(": %s\n", refusal.message);
            ciInspectFree(inspection);
        }
        free(bytes);
    }
    return 0;
}
