/* The ring offsets huzo-tcmu-drive reads, held against the kernel's own header (which
   compiles as C only). Compiling this file is the check. */
#include <linux/target_core_user.h>
#include <stddef.h>

/* Each layout number the ring reader hardcodes is asserted at compile time against the kernel
   header: the mailbox version, its field offsets, flag bits, opcodes and the offsets in command
   and task-management entries. A mismatch stops the build with a message naming the field. */
_Static_assert(TCMU_MAILBOX_VERSION == 2, "mailbox version");
_Static_assert(offsetof(struct tcmu_mailbox, flags) == 2, "mailbox flags");
_Static_assert(offsetof(struct tcmu_mailbox, cmdr_off) == 4, "cmdr_off");
_Static_assert(offsetof(struct tcmu_mailbox, cmdr_size) == 8, "cmdr_size");
_Static_assert(offsetof(struct tcmu_mailbox, cmd_head) == 12, "cmd_head");
/* cmd_head ends at 16 but cmd_tail sits at 64, so the tail starts on its own 64-byte boundary; a
   header that packs it directly after cmd_head fails here. */
_Static_assert(offsetof(struct tcmu_mailbox, cmd_tail) == 64, "cmd_tail");
_Static_assert(TCMU_MAILBOX_FLAG_CAP_READ_LEN == 2, "read-length capability");
_Static_assert(offsetof(struct tcmu_cmd_entry, hdr.uflags) == 7, "uflags");
_Static_assert(TCMU_UFLAG_READ_LEN == 2, "read-length flag");
/* The opcode is the value under TCMU_OP_MASK, so PAD, CMD and TMR must all fit in its low three
   bits. */
_Static_assert(TCMU_OP_MASK == 7 && TCMU_OP_PAD == 0 && TCMU_OP_CMD == 1 && TCMU_OP_TMR == 2, "operations");
_Static_assert(offsetof(struct tcmu_cmd_entry, req.iov_cnt) == 8, "iov_cnt");
_Static_assert(offsetof(struct tcmu_cmd_entry, req.cdb_off) == 24, "cdb_off");
_Static_assert(offsetof(struct tcmu_cmd_entry, req.iov) == 48, "iov");
/* rsp.scsi_status and req.iov_cnt both sit at offset 8, so the request and the response occupy the
   same bytes after the 8-byte header. */
_Static_assert(offsetof(struct tcmu_cmd_entry, rsp.scsi_status) == 8, "scsi_status");
_Static_assert(offsetof(struct tcmu_cmd_entry, rsp.read_len) == 12, "read_len");
_Static_assert(offsetof(struct tcmu_cmd_entry, rsp.sense_buffer) == 16, "sense_buffer");
_Static_assert(TCMU_SENSE_BUFFERSIZE == 96, "sense size");
_Static_assert(offsetof(struct tcmu_tmr_entry, tmr_type) == 8, "tmr_type");
