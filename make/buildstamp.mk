# buildstamp.mk: stamps the programs of a GNU Make build with buildstamp.
# Include it after setting any of these (GNU Make 4.2 or later; any shell,
# cmd.exe too, as every recipe is one run of the tool):
#   BUILDSTAMP          the tool (default: buildstamp, from PATH)
#   BUILDSTAMP_CONFIG   the version.cfg (default: version.cfg)
#   BUILDSTAMP_DIR      the stamp directory (default: build/buildstamp): gen
#                       runs there, and each program's images go into
#                       $(BUILDSTAMP_DIR)/<program>/
#   BUILDSTAMP_OBJCOPY  an objcopy to make each image the raw binary of the
#                       file named (default: empty, a copy of it)
#   BUILDSTAMP_GOAL     the goals the images come with (default: all)
#   BUILDSTAMP_INSTALL_GOAL  the goal that installs the sets (default: install)
#   BUILDSTAMP_NO_CHECK programs whose images carry no stamp on purpose: their
#                       image step does not look for it (it does for every
#                       other, and fails where the stamp is missing)
#   BUILDSTAMP_HOLD=1   day to day: gen runs only when its files are missing
#                       or version.cfg changes, so a new minute alone
#                       restamps nothing; a program relinked for its own
#                       reasons takes the held stamp
#   V=1                 show the commands and gen's lines (V=0 or empty: quiet)
# then call, for the objects whose sources include version.h (one call for
# them all costs make least):
#   $(call buildstamp_header,<objects>)
# and for each program, once the rules that make its file are known:
#   $(call buildstamp_image,<program>,<file>[,<further files>])
# which makes $(BUILDSTAMP_DIR)/<program>/<stamp>.bin of <file> (the linked
# program, or the .bin the rules make already), <stamp><extension> of each
# further file (a .hex, the ELF), and version.txt naming that set, after the
# file is made and without touching its rule. A set with a file missing is
# made again by the next make. For several programs made alike, one call
# names them all, with % in the files for each program's name (one call for
# them all costs make least):
#   $(call buildstamp_image,$(PROGRAMS),%[,%.hex])
# and, for `make install` (or the goal BUILDSTAMP_INSTALL_GOAL names), the
# programs whose sets go into an install directory under DESTDIR:
#   $(call buildstamp_install,<programs>,<directory>)
# which installs each program's set as <program>_<stamp>.bin and
# <program>_<stamp><extension>, making the set first if it is not made.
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
BUILDSTAMP_INSTALL_GOAL ?= install

_buildstamp_default_goal := $(.DEFAULT_GOAL)
# Make looks for a rule to remake each makefile it reads and each file a rule
# names: this file and version.cfg it never makes, and saying so spares it a
# search of every built-in rule on each make.
$(lastword $(MAKEFILE_LIST)): ;
$(if $(wildcard $(BUILDSTAMP_CONFIG)),$(eval $(BUILDSTAMP_CONFIG): ;))
_buildstamp_dir := $(abspath $(BUILDSTAMP_DIR))
# V=0 is the quiet of Linux-style builds, as V= is.
_buildstamp_verbose := $(filter-out 0,$(strip $(V)))
_buildstamp_q := $(if $(_buildstamp_verbose),,@)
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
# gen reads version.cfg where it runs: a copy, made by make itself. -C makes
# the directory.
$(_buildstamp_dir)/version.cfg: $(BUILDSTAMP_CONFIG) | $(_buildstamp_dir)/
	$(file >$@,$(file <$<))
$(_buildstamp_dir)/:
	$(_buildstamp_q)$(BUILDSTAMP) -C $@
# Runs on every make, as the stamp carries the time; gen leaves version.h and
# version.txt alone while the stamp is the same, so nothing recompiles. Held,
# it runs only when version.cfg is newer than the header, or the header or
# version.txt is missing.
$(BUILDSTAMP_HEADER): $(_buildstamp_dir)/version.cfg $(if $(and $(filter-out 0,$(BUILDSTAMP_HOLD)),$(wildcard $(_buildstamp_dir)/version.txt)),,_buildstamp_always)
	$(_buildstamp_q)$(BUILDSTAMP) $(if $(_buildstamp_verbose),,-q) -C $(_buildstamp_dir) gen version.h
endif
$(_buildstamp_dir)/version.txt: $(BUILDSTAMP_HEADER) ;
# The tool replaces its files whole, and a set's version.txt last: make must
# never delete one because a recipe failed or was interrupted (as
# .DELETE_ON_ERROR asks), which would leave a stamp directory naming no set.
.PRECIOUS: $(BUILDSTAMP_HEADER) $(_buildstamp_dir)/version.txt $(_buildstamp_dir)/version.cfg

# The -I goes into CFLAGS and CXXFLAGS too: many rules compile with
# $(CC) $(CFLAGS) -c and never read CPPFLAGS. The rules read the caller's
# $(1), $(2) and $(3): a $(call) of their own would cost make a scope, which
# is most of what a call costs, in every call.
define _buildstamp_header_rule
$(1): CPPFLAGS += -I$(_buildstamp_dir)
$(1): CFLAGS += -I$(_buildstamp_dir)
$(1): CXXFLAGS += -I$(_buildstamp_dir)
$(1): $(BUILDSTAMP_HEADER)
endef
buildstamp_header = $(eval $(_buildstamp_header_rule))

buildstamp_image = $(eval $(_buildstamp_image_rule))

# The program's version.txt is the step's output: the tool replaces it last
# and gives it the time once all is done, so it is newer than the file, and
# than the program's stamp directory, only once the whole set is in place. A
# make killed halfway takes the image again; a file of the set deleted since
# makes the directory newer, so the set is made again, and a build with
# nothing new costs make a stat, no process. The raw binary, when asked for,
# is made beside the stamp directory by objcopy, the one other tool the step
# runs. One static pattern rule for all the programs of a call: make reads
# it once, where a rule per program would cost it a parse each.
define _buildstamp_image_rule
_buildstamp_programs += $(1)
$(BUILDSTAMP_GOAL): $(patsubst %,$(_buildstamp_dir)/%/version.txt,$(1))
.PRECIOUS: $(patsubst %,$(_buildstamp_dir)/%/version.txt,$(1))
$(patsubst %,$(_buildstamp_dir)/%,$(1)): ;
$(patsubst %,$(_buildstamp_dir)/%/version.txt,$(1)): _buildstamp_further := $(3)
$(patsubst %,$(_buildstamp_dir)/%/version.txt,$(1)): $(_buildstamp_dir)/%/version.txt: $(2) $(3) $(_buildstamp_dir)/version.txt $(_buildstamp_dir)/%
	$$(_buildstamp_image_recipe)
endef
# Expanded only when it runs: $@ is <dir>/<program>/version.txt, $< the file,
# and the further files are the call's, % standing for the program (read
# from the call, not from $^, where the file itself, named again as a further
# file beside its raw binary, would stand once).
define _buildstamp_image_recipe
$(if $(BUILDSTAMP_OBJCOPY),$(_buildstamp_q)$(BUILDSTAMP_OBJCOPY) -O binary $< $(@D).image)
$(_buildstamp_q)$(BUILDSTAMP) -C $(_buildstamp_dir) image $(if $(_buildstamp_verbose),-v) $(if $(filter $(notdir $(@D)),$(BUILDSTAMP_NO_CHECK)),--no-check) $(if $(BUILDSTAMP_OBJCOPY),--raw-of $(abspath $<)) --touch $@ -- $(@D) $(if $(BUILDSTAMP_OBJCOPY),$(@D).image,$(abspath $<)) $(abspath $(subst %,$(notdir $(@D)),$(_buildstamp_further)))
endef

buildstamp_install = $(eval $(_buildstamp_install_rule))

# One phony step per program, which waits for the program's set; DESTDIR is
# read when the step runs, as install rules read it.
define _buildstamp_install_rule
$(BUILDSTAMP_INSTALL_GOAL): $(patsubst %,_buildstamp_install_%,$(1))
$(patsubst %,_buildstamp_install_%,$(1)): _buildstamp_install_%: $(_buildstamp_dir)/%/version.txt
	$(_buildstamp_q)$(BUILDSTAMP) install -- $(_buildstamp_dir)/$$* $$(DESTDIR)$(2) $$*
.PHONY: $(patsubst %,_buildstamp_install_%,$(1))
endef

clean: _buildstamp_clean
_buildstamp_clean:
	$(_buildstamp_q)rm -rf $(if $(_buildstamp_programs),$(foreach p,$(_buildstamp_programs),$(_buildstamp_dir)/$(p) $(_buildstamp_dir)/$(p).image),$(_buildstamp_dir))

.PHONY: _buildstamp_always _buildstamp_clean
_buildstamp_always:

# Including this file chooses no goal.
.DEFAULT_GOAL := $(_buildstamp_default_goal)
