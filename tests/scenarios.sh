# The report's scenarios, one row each, run on every build:
#   row NAME SCENARIO EXPECTED-STDOUT [ARGUMENT...]
# (native_row and windows_row: the same, on that build alone; wide_text TEXT:
# what the build's C runtime writes for the name TEXT, given in UTF-8)
# SCENARIO is what the scripted volume query plays back (see scripted_volume.cpp).
# Every row also expects exit status 0 and nothing on standard error, and on
# Windows each line ended by CRLF. Each row starts a line of its own with its
# word (row, native_row, windows_row): the runner counts the rows so.

typical='ok|DATA|0x1234ABCD|NTFS|255|0x002F00FF'
typical_out='GetVolumeInformation() should be fine!
Volume Name: DATA
Serial Number: 305441741
File System Name: NTFS
Max Component Length: 255
File system flags: 0X002F00FF
'

# 260 characters whose last one differs, so a name cut short by one shows.
long=$(printf '%s' {A..Y}{A..Y}{A..Y} | head -c 259)Z

row typical "$typical" "$typical_out"

row empty-label 'ok||7|FAT32|255|0x00000006' 'GetVolumeInformation() should be fine!
Volume Name: 
Serial Number: 7
File System Name: FAT32
Max Component Length: 255
File system flags: 0X00000006
'

row longest-names "ok|$long|1|$long|255|0x3" "GetVolumeInformation() should be fine!
Volume Name: $long
Serial Number: 1
File System Name: $long
Max Component Length: 255
File system flags: 0X00000003
"

row names-with-spaces-and-percent 'ok|My %s Disk\\|2|NT FS %d|255|0x3' 'GetVolumeInformation() should be fine!
Volume Name: My %s Disk\
Serial Number: 2
File System Name: NT FS %d
Max Component Length: 255
File system flags: 0X00000003
'

row flags-zero 'ok|A|0|B|0|0' 'GetVolumeInformation() should be fine!
Volume Name: A
Serial Number: 0
File System Name: B
Max Component Length: 0
File system flags: 0X00000000
'

row flags-all-bits-and-top-bits 'ok|A|0xDEADBEEF|B|0x80000000|0xFFFFFFFF' 'GetVolumeInformation() should be fine!
Volume Name: A
Serial Number: 3735928559
File System Name: B
Max Component Length: 2147483648
File system flags: 0XFFFFFFFF
'

row flags-upper-case-hex 'ok|A|4294967295|B|4294967295|0x00abcdef' 'GetVolumeInformation() should be fine!
Volume Name: A
Serial Number: 4294967295
File System Name: B
Max Component Length: 4294967295
File system flags: 0X00ABCDEF
'

# A query that succeeds but stores nothing shows what the report set up itself.
row untouched-values 'blank' 'GetVolumeInformation() should be fine!
Volume Name: 
Serial Number: 0
File System Name: 
Max Component Length: 0
File system flags: 0X00000000
'

row fail-path-not-found 'fail|3' 'GetVolumeInformation() failed, error 3
'
row fail-not-ready 'fail|21' 'GetVolumeInformation() failed, error 21
'
row fail-code-zero 'fail|0' 'GetVolumeInformation() failed, error 0
'
row fail-top-bit 'fail|0x80070005' 'GetVolumeInformation() failed, error 2147942405
'
row fail-largest 'fail|0xFFFFFFFF' 'GetVolumeInformation() failed, error 4294967295
'

# The program sets no locale, so a name beyond ASCII goes out as the C
# runtime's default locale writes it, which wide_text asks that runtime:
# glibc writes a character through its transliteration tables where they
# spell it and as "?" elsewhere; the Windows runtime writes those up to U+00FF
# as one byte each and ends a name at the first character beyond.
row non-ascii-names 'ok|caf\u00e9 \u65e5x|1|N\u00c9TFS|2|3' "GetVolumeInformation() should be fine!
Volume Name: $(wide_text 'café 日x')
Serial Number: 1
File System Name: $(wide_text 'NÉTFS')
Max Component Length: 2
File system flags: 0X00000003
"
row transliterated-names 'ok|\u041d\u043e\u0432\u044b\u0439 \u0442\u043e\u043c|1|Stra\u00dfe \u03a9|2|3' "GetVolumeInformation() should be fine!
Volume Name: $(wide_text 'Новый том')
Serial Number: 1
File System Name: $(wide_text 'Straße Ω')
Max Component Length: 2
File system flags: 0X00000003
"
# And what that is on Windows, known: msvcrt writes one byte each up to
# U+00FF and ends the name at the first character beyond.
windows_row non-ascii-names-msvcrt 'ok|caf\u00e9 \u65e5x|1|N\u00c9TFS|2|3' $'GetVolumeInformation() should be fine!
Volume Name: caf\xe9 
Serial Number: 1
File System Name: N\xc9TFS
Max Component Length: 2
File system flags: 0X00000003
'

# A control character in a name would break the report's lines or reach the
# terminal (Wine gives a Linux volume's label as it is, and a label file's):
# the Windows layer hands the report U+FFFD in its place, which the runtime
# then writes as it writes any character beyond U+00FF. A row for each
# control that matters, in the label and the file-system name; then the
# characters just outside them, which stay.
names_out() {
  printf '%s\n' 'GetVolumeInformation() should be fine!' "Volume Name: $(wide_text "$1")" \
    'Serial Number: 1' "File System Name: $(wide_text "$2")" 'Max Component Length: 2' \
    'File system flags: 0X00000003'
}
windows_row control-lf 'ok|a\u000ab|1|N\u000aT|2|3' "$(names_out 'a�b' 'N�T')"$'\n'
windows_row control-crlf 'ok|a\u000d\u000ab|1|N\u000d\u000aT|2|3' "$(names_out 'a��b' 'N��T')"$'\n'
windows_row control-cr 'ok|a\u000db|1|N\u000dT|2|3' "$(names_out 'a�b' 'N�T')"$'\n'
windows_row control-osc 'ok|\u001b]0;T\u0007x|1|N\u001b[2JT|2|3' "$(names_out '�]0;T�x' 'N�[2JT')"$'\n'
windows_row control-tab-del 'ok|a\u0009b|1|N\u007fT|2|3' "$(names_out 'a�b' 'N�T')"$'\n'
windows_row control-first-last 'ok|\u0001a\u001f|1|\u0080N\u009f|2|3' "$(names_out '�a�' '�N�')"$'\n'
windows_row control-c1-csi 'ok|a\u009b2Jb|1|N\u0085T|2|3' "$(names_out 'a�2Jb' 'N�T')"$'\n'
windows_row control-neighbours-kept 'ok|~ a\u00a0b|1|\u00a0~|2|3' $'GetVolumeInformation() should be fine!
Volume Name: ~ a\xa0b
Serial Number: 1
File System Name: \xa0~
Max Component Length: 2
File system flags: 0X00000003
'

# Arguments are never read.
row args-one "$typical" "$typical_out" C:
row args-many "$typical" "$typical_out" a b c d e f g h i j k l m n o p q r s t u v w x y z
row args-empty "$typical" "$typical_out" '' ''
row args-options "$typical" "$typical_out" -h --help /? /s -- '--volume=D:\'
row args-non-ascii "$typical" "$typical_out" 'été' 'Ω≈ç' '日本語'
row args-fail "fail|5" 'GetVolumeInformation() failed, error 5
' --help D:
