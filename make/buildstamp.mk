# buildstamp.mk: stamps the programs of a GNU Make build with buildstamp.
# Include it after setting any of these (GNU Make 4.2 or later; any shell,
# cmd.exe too, as every recipe is one run of the tool):
#   BUILDSTAMP          the tool (default: buildstamp, from PATH)
#   BUILDSTAMP_CONFIG   the version.cfg (default: version.cfg)
#   BUILDSTAMP_DIR      the stamp directory (default: build/buildstamp): gen
#                       runs there, and each program's images go into
#                       $(BUILDSTAMP_DIR)/<program>/
#   BUILDSTAMP_HEADER_NAME  the header gen writes there (default: version.h;
#                       another name where the project has a version.h)
#   BUILDSTAMP_OBJCOPY  an objcopy to make each image the raw binary of the
#                       file named (default: empty, a copy of it)
#   BUILDSTAMP_GOAL     the goals the images come with (default: all; all-am
#                       under automake, which makes BUILT_SOURCES first)
#   BUILDSTAMP_INSTALL_GOAL  the goal that installs the sets (default: install;
#                       install-data-am under automake)
#   BUILDSTAMP_UNINSTALL_GOAL  the goal that removes them (default: uninstall;
#                       uninstall-am under automake)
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
# (the objects of $(BUILDSTAMP_SOURCE) among them, the stamp source the
# package ships, which defines buildstamp_stamp beside the header)
# which adds the header's -I to their CPPFLAGS, CFLAGS and CXXFLAGS; a
# compile recipe that reads none of them (grbl's $(COMPILE), a $(CFLAGS_<mcu>))
# adds $(BUILDSTAMP_CPPFLAGS) itself. A version.cfg the project makes (a rule
# of its own, from its version header, say) is made before gen reads it, when
# the rule stands before this file's include or in the same makefile. A
# project's clean joins the tool's, `clean:` or `clean::` alike.
# And for each program, once the rules that make its file are known:
#   $(call buildstamp_image,<program>,<file>[,<further files>][,<goal>])
# which makes $(BUILDSTAMP_DIR)/<program>/<stamp>.bin of <file> (the linked
# program, or the .bin the rules make already), <stamp><extension> of each
# further file (a .hex, the ELF), and version.txt naming that set, after the
# file is made and without touching its rule. A set with a file missing is
# made again by the next make. For several programs made alike, one call
# names them all, with % in the files for each program's name (one call for
# them all costs make least):
#   $(call buildstamp_image,$(PROGRAMS),%[,%.hex])
# A <goal> (% for the program's name) gives each program's set to that goal
# alone, in place of BUILDSTAMP_GOAL: `make <goal>` makes one program's set.
# For `make install` (or the goal BUILDSTAMP_INSTALL_GOAL names), the
# programs whose sets go into an install directory under DESTDIR:
#   $(call buildstamp_install,<programs>,<directory>)
# which installs each program's set as <program>_<stamp>.bin and
# <program>_<stamp><extension>, making the set first if it is not made, and
# removes it with `make uninstall`; `make buildstamp-install-<program>`
# installs one program's set.
#
# Under automake (Makefile.am: `include $(BUILDSTAMP_MK)` inside
# `if HAVE_BUILDSTAMP`, from BUILDSTAMP_INIT in buildstamp.m4), name the
# programs in variables instead of calls, which automake's -Wall rejects:
#   BUILDSTAMP_TARGETS       programs of the Makefile.am to stamp: their
#                            objects find the header, each gets its set
#   BUILDSTAMP_INSTALL_DIR   where make install puts the sets (none if empty);
#                            a program that automake installs stands for its
#                            image there, so install-strip ships it stripped
#
# gen runs once per make. A make that runs others with $(MAKE) -C, and
# includes this file with the same BUILDSTAMP_DIR, stamps for all of them:
# let their recipes depend on $(BUILDSTAMP_HEADER). A make run alone stamps
# for itself, so its program never gets an older stamp. `clean` removes the
# images of the programs named, or, in a make that names none, the whole
# stamp directory; `distclean` removes it whole.

BUILDSTAMP ?= buildstamp
BUILDSTAMP_CONFIG ?= version.cfg
BUILDSTAMP_DIR ?= build/buildstamp
BUILDSTAMP_HEADER_NAME ?= version.h
BUILDSTAMP_OBJCOPY ?=
# automake's Makefiles have targets of their own for these: all-am runs once
# BUILT_SOURCES are made, and distclean goes through clean-am, not clean.
_buildstamp_automake := $(if $(value am__make_running_with_option),yes)
BUILDSTAMP_GOAL ?= $(if $(_buildstamp_automake),all-am,all)
BUILDSTAMP_INSTALL_GOAL ?= $(if $(_buildstamp_automake),install-data-am,install)
BUILDSTAMP_UNINSTALL_GOAL ?= $(if $(_buildstamp_automake),uninstall-am,uninstall)
_buildstamp_clean_goal := $(if $(_buildstamp_automake),clean-am,clean)
_buildstamp_distclean_goal := $(if $(_buildstamp_automake),distclean-am,distclean)

_buildstamp_default_goal := $(.DEFAULT_GOAL)
# The text of the makefiles read so far, this one's includer among them, each
# line after a newline: what rules the project writes for itself decides how
# this file joins them (a clean:: of the project's, its own version.cfg rule).
define _buildstamp_newline


endef
_buildstamp_makefiles := $(foreach f,$(filter-out $(lastword $(MAKEFILE_LIST)),$(MAKEFILE_LIST)),$(_buildstamp_newline)$(file <$(f)))
# A line of theirs that starts with $(1) and then $(2) (":" or "::"), with
# or without a space between.
_buildstamp_rule_line = $(or $(findstring $(_buildstamp_newline)$(1)$(2),$(_buildstamp_makefiles)),\
  $(findstring $(_buildstamp_newline)$(1) $(2),$(_buildstamp_makefiles)))
_buildstamp_has_rule = $(call _buildstamp_rule_line,$(1),:)
_buildstamp_double_colon = $(call _buildstamp_rule_line,$(1),::)
# Make looks for a rule to remake each makefile it reads and each file a rule
# names: this file and version.cfg it never makes, and saying so spares it a
# search of every built-in rule on each make. A version.cfg that configure
# makes from its .in has configure's rule, and one the project makes (from
# its own version header, say) the project's.
$(lastword $(MAKEFILE_LIST)): ;
$(if $(and $(wildcard $(BUILDSTAMP_CONFIG)),$(if $(wildcard $(BUILDSTAMP_CONFIG).in $(srcdir)/$(BUILDSTAMP_CONFIG).in),,yes),$(if $(call _buildstamp_has_rule,$(BUILDSTAMP_CONFIG)),,yes)),$(eval $(BUILDSTAMP_CONFIG): ;))
_buildstamp_dir := $(abspath $(BUILDSTAMP_DIR))
BUILDSTAMP_CPPFLAGS := -I$(_buildstamp_dir)
# make -n expands every recipe it prints: what $(file) would write must wait
# for a real run. Make keeps its one-letter flags in the first word of
# MAKEFLAGS, without a dash; a first word with a dash is a long option that
# the makefile added (MAKEFLAGS += --no-print-directory), and no dry run.
_buildstamp_flags := $(firstword $(MAKEFLAGS))
_buildstamp_dry := $(if $(filter -%,$(_buildstamp_flags)),,$(findstring n,$(_buildstamp_flags)))
# V=0 is the quiet of Linux-style builds, as V= is.
_buildstamp_verbose := $(filter-out 0,$(strip $(V)))
_buildstamp_q := $(if $(_buildstamp_verbose),,@)
_buildstamp_programs :=
BUILDSTAMP_HEADER := $(_buildstamp_dir)/$(BUILDSTAMP_HEADER_NAME)
# The stamp source the package ships beside this file, which defines
# buildstamp_stamp: a copy of it beside gen's header includes that header
# before any of the project's, whatever the include path. The project
# compiles $(BUILDSTAMP_SOURCE) into each program.
_buildstamp_shipped := $(dir $(lastword $(MAKEFILE_LIST)))stamp.c
BUILDSTAMP_SOURCE := $(_buildstamp_dir)/buildstamp_stamp.c
$(BUILDSTAMP_SOURCE): $(_buildstamp_shipped) | $(BUILDSTAMP_HEADER)
	$(if $(_buildstamp_dry),,$(file >$@,$(subst "version.h","$(BUILDSTAMP_HEADER_NAME)",$(file <$<))))
_buildstamp_have_files := $(if $(word 2,$(wildcard $(BUILDSTAMP_HEADER) $(_buildstamp_dir)/version.txt)),yes)

# Where the tool can name a run of make (Linux), gen runs once in it however
# many makes below it include this file (--once-per-make), and only where its
# files are missing or the run has not stamped yet: a recipe that runs
# $(MAKE) (install-strip, a make per program) never finds the header missing
# or older than its run. Windows shows no process its parents: there a make
# that runs this one with the same stamp directory has stamped, told by the
# variable it exports and by its level (apart from this make itself
# restarted to read remade makefiles), unless gen's files are missing.
ifeq ($(OS),Windows_NT)
_buildstamp_by := $(subst |, ,$(BUILDSTAMP_STAMPED))
ifeq ($(lastword $(_buildstamp_by)),$(_buildstamp_dir))
ifneq ($(firstword $(_buildstamp_by)),$(MAKELEVEL))
_buildstamp_parent := yes
endif
endif
export BUILDSTAMP_STAMPED := $(MAKELEVEL)|$(_buildstamp_dir)
else
_buildstamp_once := --once-per-make
endif

# gen reads version.cfg where it runs: a copy, made by make itself. -C makes
# the directory.
$(_buildstamp_dir)/version.cfg: $(BUILDSTAMP_CONFIG) | $(_buildstamp_dir)/
	$(if $(_buildstamp_dry),,$(file >$@,$(file <$<)))
$(_buildstamp_dir)/:
	$(_buildstamp_q)$(BUILDSTAMP) -C $@
# Runs on every make, as the stamp carries the time; gen leaves the header and
# version.txt alone while the stamp is the same, so nothing recompiles. Held,
# it runs only when version.cfg is newer than the header, or the header or
# version.txt is missing.
ifdef _buildstamp_parent
$(BUILDSTAMP_HEADER): $(if $(_buildstamp_have_files),,_buildstamp_always)
else
$(BUILDSTAMP_HEADER): $(_buildstamp_dir)/version.cfg $(if $(and $(filter-out 0,$(BUILDSTAMP_HOLD)),$(_buildstamp_have_files)),,_buildstamp_always)
endif
	$(_buildstamp_q)$(BUILDSTAMP) $(_buildstamp_gen_words)
_buildstamp_gen_words = $(if $(_buildstamp_verbose),,-q) -C $(_buildstamp_dir) $(_buildstamp_once) \
  gen $(BUILDSTAMP_HEADER_NAME)
$(_buildstamp_dir)/version.txt: $(BUILDSTAMP_HEADER) ;
# The tool replaces its files whole, and a set's version.txt last: make must
# never delete one because a recipe failed or was interrupted (as
# .DELETE_ON_ERROR asks), which would leave a stamp directory naming no set.
.PRECIOUS: $(BUILDSTAMP_HEADER) $(_buildstamp_dir)/version.txt $(_buildstamp_dir)/version.cfg

# The -I goes into CFLAGS and CXXFLAGS too: many rules compile with
# $(CC) $(CFLAGS) -c and never read CPPFLAGS; and it overrides, so that flags
# given on make's command line are added to, not lost. The rules read the
# caller's $(1), $(2) and $(3): a $(call) of their own would cost make a
# scope, which is most of what a call costs, in every call.
define _buildstamp_header_rule
$(1): override CPPFLAGS += -I$(_buildstamp_dir)
$(1): override CFLAGS += -I$(_buildstamp_dir)
$(1): override CXXFLAGS += -I$(_buildstamp_dir)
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
# it once, where a rule per program would cost it a parse each. The further
# files are a variable of each program's version.txt only where there are
# any: a variable of a file's own costs make a scope for it, in every make.
# With a goal per program, each goal takes its own program's set.
define _buildstamp_image_rule
_buildstamp_programs += $(1)
$(if $(4),$(patsubst %,$(4),$(1)): $(4): $(_buildstamp_dir)/%/version.txt,$(BUILDSTAMP_GOAL): $(patsubst %,$(_buildstamp_dir)/%/version.txt,$(1)))
.PRECIOUS: $(patsubst %,$(_buildstamp_dir)/%/version.txt,$(1))
$(patsubst %,$(_buildstamp_dir)/%,$(1)): ;
$(if $(3),$(patsubst %,$(_buildstamp_dir)/%/version.txt,$(1)): _buildstamp_further := $(3))
$(patsubst %,$(_buildstamp_dir)/%/version.txt,$(1)): $(_buildstamp_dir)/%/version.txt: $(2) $(3) $(_buildstamp_dir)/version.txt $(_buildstamp_dir)/%
	$$(_buildstamp_image_recipe)
endef
# Expanded only when it runs: $@ is <dir>/<program>/version.txt, $< the file,
# and the further files are the call's, % standing for the program (read
# from the call, not from $^, where the file itself, named again as a further
# file beside its raw binary, would stand once).
define _buildstamp_image_recipe
$(if $(BUILDSTAMP_OBJCOPY),$(_buildstamp_q)$(BUILDSTAMP_OBJCOPY) -O binary $< $(@D).image)
$(_buildstamp_q)$(BUILDSTAMP) -C $(_buildstamp_dir) image $(_buildstamp_image_options) -- $(_buildstamp_image_files)
endef
# Its pieces, read in the recipe: the options (the program's image step
# without the look where it carries no stamp on purpose, the raw binary named
# by the file it is made from), then the stamp directory, the image and the
# further files.
_buildstamp_image_options = $(if $(_buildstamp_verbose),-v) \
  $(if $(filter $(notdir $(@D)),$(BUILDSTAMP_NO_CHECK)),--no-check) \
  $(if $(BUILDSTAMP_OBJCOPY),--raw-of $(abspath $<)) --touch $@
_buildstamp_image_files = $(@D) $(if $(BUILDSTAMP_OBJCOPY),$(@D).image,$(abspath $<)) \
  $(abspath $(subst %,$(notdir $(@D)),$(_buildstamp_further)))

buildstamp_install = $(eval $(_buildstamp_install_rule))

# Under automake the program that make install puts into bindir (and the
# like) stands for its image, after automake installs it: install-strip's
# stripped program is then the one in the set.
_buildstamp_installed_dir = $(if $(filter $(1)$(EXEEXT),$(bin_PROGRAMS)),$(bindir),$(if $(filter $(1)$(EXEEXT),$(sbin_PROGRAMS)),$(sbindir),$(if $(filter $(1)$(EXEEXT),$(libexec_PROGRAMS)),$(libexecdir))))
# A program that configure renames as it installs (--program-prefix and the
# like) is found under the name automake gives it, by the sed script of
# automake's $(transform); the identity costs no process.
_buildstamp_comma := ,
_buildstamp_installed_name = $(if $(filter s$(_buildstamp_comma)x$(_buildstamp_comma)x$(_buildstamp_comma),$(transform)),$(1),$(shell echo '$(1)' | sed '$(transform)'))
_buildstamp_program = $(if $(_buildstamp_automake),$(if $(call _buildstamp_installed_dir,$(1)),--program $(DESTDIR)$(call _buildstamp_installed_dir,$(1))/$(call _buildstamp_installed_name,$(1))$(EXEEXT)))

# One phony step per program, which waits for the program's set (and, under
# automake, for the programs' own install); DESTDIR is read when the step
# runs, as install rules read it. Its uninstall removes what it installed.
# The words of a program's install and uninstall, for program $(1) and
# directory $(2): the set, where it goes, and the name it goes under. Under
# automake that is the name configure installs the program as, so that
# --program-suffix=-f051 gives each board's build names of its own.
_buildstamp_install_name = $(if $(_buildstamp_automake),$(call _buildstamp_installed_name,$(1)),$(1))
_buildstamp_install_words = $(call _buildstamp_program,$(1)) -- $(_buildstamp_dir)/$(1) \
  $(DESTDIR)$(2) $(call _buildstamp_install_name,$(1))
define _buildstamp_install_rule
$(BUILDSTAMP_INSTALL_GOAL): $(patsubst %,buildstamp-install-%,$(1))
$(patsubst %,buildstamp-install-%,$(1)): buildstamp-install-%: $(_buildstamp_dir)/%/version.txt \
  $(if $(_buildstamp_automake),install-exec-am)
	$(_buildstamp_q)$(BUILDSTAMP) install $$(call _buildstamp_install_words,$$*,$(2))
$(BUILDSTAMP_UNINSTALL_GOAL): $(patsubst %,buildstamp-uninstall-%,$(1))
$(patsubst %,buildstamp-uninstall-%,$(1)): buildstamp-uninstall-%:
	$(_buildstamp_q)$(BUILDSTAMP) uninstall $$(call _buildstamp_install_words,$$*,$(2))
.PHONY: $(patsubst %,buildstamp-install-%,$(1)) $(patsubst %,buildstamp-uninstall-%,$(1))
endef

# A project's clean may be a double-colon rule (Arduino.mk's is), which no
# single-colon rule may join: the tool's clean takes the form the project's
# has, and an empty recipe of its own there.
_buildstamp_join = $(eval $(1):$(if $(call _buildstamp_double_colon,$(1)),: $(2) ;, $(2)))
$(call _buildstamp_join,$(_buildstamp_clean_goal),_buildstamp_clean)
# The programs' sets and raw binaries, or in a make that names none (the
# top one) the whole stamp directory.
_buildstamp_cleaned = $(if $(_buildstamp_programs),$(foreach p,$(_buildstamp_programs),\
  $(_buildstamp_dir)/$(p) $(_buildstamp_dir)/$(p).image),$(_buildstamp_dir))
_buildstamp_clean:
	$(_buildstamp_q)rm -rf $(_buildstamp_cleaned)
# distclean leaves nothing of the tool's: gen's files go too.
$(call _buildstamp_join,$(_buildstamp_distclean_goal),_buildstamp_distclean)
_buildstamp_distclean: _buildstamp_clean
	$(_buildstamp_q)rm -rf $(_buildstamp_dir)

.PHONY: _buildstamp_always _buildstamp_clean _buildstamp_distclean
_buildstamp_always:

# automake: the programs of the Makefile.am's BUILDSTAMP_TARGETS. Every
# object of theirs finds the header and waits for gen; automake's dependency
# tracking recompiles the ones that include it when the stamp changes.
ifdef _buildstamp_automake
_buildstamp_canonical = $(subst /,_,$(subst +,_,$(subst -,_,$(subst .,_,$(1)))))
_buildstamp_objects := $(foreach t,$(BUILDSTAMP_TARGETS),$($(call _buildstamp_canonical,$(t))_OBJECTS))
$(_buildstamp_objects): override CPPFLAGS += -I$(_buildstamp_dir)
$(_buildstamp_objects): | $(BUILDSTAMP_HEADER)
$(if $(BUILDSTAMP_TARGETS),$(call buildstamp_image,$(BUILDSTAMP_TARGETS),%$(EXEEXT)))
$(if $(and $(BUILDSTAMP_TARGETS),$(BUILDSTAMP_INSTALL_DIR)),$(call buildstamp_install,$(BUILDSTAMP_TARGETS),$(BUILDSTAMP_INSTALL_DIR)))
endif

# Including this file chooses no goal.
.DEFAULT_GOAL := $(_buildstamp_default_goal)
