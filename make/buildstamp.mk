# buildstamp.mk: stamps the programs of a GNU Make build with buildstamp.
# Include it after setting any of these (GNU Make 4, POSIX sh):
#   BUILDSTAMP          the tool (default: buildstamp, from PATH)
#   BUILDSTAMP_CONFIG   the version.cfg (default: version.cfg)
#   BUILDSTAMP_DIR      the stamp directory (default: build/buildstamp): gen
#                       runs there, and each program's images go into
#                       $(BUILDSTAMP_DIR)/<program>/
#   BUILDSTAMP_OBJCOPY  an objcopy to make each image the raw binary of the
#                       file named (default: empty, a copy of it)
#   BUILDSTAMP_GOAL     the goal the images come with (default: all)
#   V=1                 show the commands
# then call, for the object whose source includes version.h:
#   $(call buildstamp_header,<object>)
# and for each program, once the rules that make its file are known:
#   $(call buildstamp_image,<program>,<file>[,<further files>])
# which makes $(BUILDSTAMP_DIR)/<program>/<stamp>.bin of <file> (the linked
# program, or the .bin the rules make already), <stamp><extension> of each
# further file (a .hex, the ELF), and version.txt naming that set, after the
# file is made and without touching its rule.
#
# gen runs once per make. A make that runs others with $(MAKE) -C, and
# includes this file with the same BUILDSTAMP_DIR, stamps for all of them:
# let their recipes depend on $(BUILDSTAMP_HEADER). A make run alone stamps
# for itself, so its program never gets an older stamp. `clean` removes the
# images of the programs named, or, in a make that names none, the whole
# stamp directory.

BUILDSTAMP ?= buildstamp
BUILDSTAMP_CONFIG ?= version.cfg
BUILDSTAMP_DIR ?= build/buildstamp
BUILDSTAMP_OBJCOPY ?=
BUILDSTAMP_GOAL ?= all

_buildstamp_default_goal := $(.DEFAULT_GOAL)
_buildstamp_dir := $(abspath $(BUILDSTAMP_DIR))
_buildstamp_q := $(if $(V),,@)
_buildstamp_programs :=
BUILDSTAMP_HEADER := $(_buildstamp_dir)/version.h

# A make that runs this one, with the same stamp directory, has stamped.
# Its level tells it from this make itself restarted to read remade makefiles.
_buildstamp_by := $(subst |, ,$(BUILDSTAMP_STAMPED))
ifeq ($(lastword $(_buildstamp_by)),$(_buildstamp_dir))
ifneq ($(firstword $(_buildstamp_by)),$(MAKELEVEL))
_buildstamp_parent := yes
endif
endif

ifdef _buildstamp_parent
$(BUILDSTAMP_HEADER): ;
else
export BUILDSTAMP_STAMPED := $(MAKELEVEL)|$(_buildstamp_dir)
$(_buildstamp_dir)/version.cfg: $(BUILDSTAMP_CONFIG)
	$(_buildstamp_q)mkdir -p $(@D) && cp $< $@
# Runs on every make, as the stamp carries the time; gen leaves version.h and
# version.txt alone while the stamp is the same, so nothing recompiles.
$(BUILDSTAMP_HEADER): $(_buildstamp_dir)/version.cfg _buildstamp_always
	$(_buildstamp_q)cd $(_buildstamp_dir) && $(BUILDSTAMP) gen version.h
endif
$(_buildstamp_dir)/version.txt: $(BUILDSTAMP_HEADER) ;

buildstamp_header = $(eval $(1): CPPFLAGS += -I$(_buildstamp_dir))$(eval $(1): $(BUILDSTAMP_HEADER))

buildstamp_image = $(eval $(call _buildstamp_image_rule,$(strip $(1)),$(strip $(2)),$(strip $(3))))

# The program's version.txt is the step's output: replaced last, it is newer
# than the file only once the whole set is in place, so a make killed halfway
# takes the image again. The stamp is quoted as a name, never a pattern.
define _buildstamp_image_rule
_buildstamp_programs += $(1)
$(BUILDSTAMP_GOAL): $(_buildstamp_dir)/$(1)/version.txt
$(_buildstamp_dir)/$(1)/version.txt: $(2) $(3) $(_buildstamp_dir)/version.txt
	$(_buildstamp_q)set -e; d='$(_buildstamp_dir)/$(1)'; s="$$$$d/.image"; \
	trap 'rm -rf "$$$$s"' EXIT; rm -rf "$$$$s"; mkdir -p "$$$$s"; \
	cp '$(_buildstamp_dir)/version.txt' "$$$$s/version.txt"; \
	if [ -n '$(BUILDSTAMP_OBJCOPY)' ]; then $(BUILDSTAMP_OBJCOPY) -O binary '$(2)' "$$$$s/image"; \
	else cp '$(2)' "$$$$s/image"; fi; \
	(cd "$$$$s" && $(BUILDSTAMP) mv image $(if $(V),,>/dev/null)) || { echo >&2; exit 1; }; \
	new=$$$$(cat "$$$$s/version.txt"; echo .); new=$$$${new%.}; exts=.bin; \
	for f in $(3); do e=".$$$${f##*.}"; cp "$$$$f" "$$$$s/$$$$new$$$$e"; exts="$$$$exts $$$$e"; done; \
	old=; if [ -f "$$$$d/version.txt" ]; then old=$$$$(cat "$$$$d/version.txt"; echo .); old=$$$${old%.}; fi; \
	for e in $$$$exts; do \
	  if [ -d "$$$$d/$$$$new$$$$e" ]; then echo "$$$$d/$$$$new$$$$e is a directory" >&2; exit 1; fi; \
	  mv -f "$$$$s/$$$$new$$$$e" "$$$$d/$$$$new$$$$e"; done; \
	mv -f "$$$$s/version.txt" "$$$$d/version.txt"; \
	if [ -n "$$$$old" ] && [ "$$$$old" != "$$$$new" ]; then \
	  for e in $$$$exts; do rm -f "$$$$d/$$$$old$$$$e"; done; fi; \
	echo "STAMP $(1) -> $$$$new.bin"
endef

clean: _buildstamp_clean
_buildstamp_clean:
	rm -rf $(if $(_buildstamp_programs),$(addprefix $(_buildstamp_dir)/,$(_buildstamp_programs)),$(_buildstamp_dir))

.PHONY: _buildstamp_always _buildstamp_clean
_buildstamp_always:

# Including this file chooses no goal.
.DEFAULT_GOAL := $(_buildstamp_default_goal)
