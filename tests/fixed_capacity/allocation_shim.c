/* Every allocation function of the C library, failing and counted: loaded
   with LD_PRELOAD into a program that must allocate nothing. At exit the
   count is written to the file ALLOCATION_COUNT names. */
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static unsigned long calls;

static void *refuse(void) {
  ++calls;
  errno = ENOMEM;
  return NULL;
}

void *malloc(size_t size) { (void)size; return refuse(); }
void *calloc(size_t count, size_t size) { (void)count; (void)size; return refuse(); }
void *realloc(void *old, size_t size) { (void)old; (void)size; return refuse(); }
void *reallocarray(void *old, size_t count, size_t size) {
  (void)old; (void)count; (void)size;
  return refuse();
}
void *aligned_alloc(size_t alignment, size_t size) { (void)alignment; (void)size; return refuse(); }
void *memalign(size_t alignment, size_t size) { (void)alignment; (void)size; return refuse(); }
void *valloc(size_t size) { (void)size; return refuse(); }
void *pvalloc(size_t size) { (void)size; return refuse(); }
int posix_memalign(void **result, size_t alignment, size_t size) {
  (void)alignment; (void)size;
  *result = refuse();
  return ENOMEM;
}
void free(void *block) { (void)block; }

__attribute__((destructor)) static void reportCalls(void) {
  const char *path = getenv("ALLOCATION_COUNT");
  if (path == NULL) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char text[32];
  const int length = snprintf(text, sizeof text, "%lu\n", calls);
  if (length > 0) (void)!write(fd, text, (size_t)length);
  (void)close(fd);
}
