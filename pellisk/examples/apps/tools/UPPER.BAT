@echo off
rem a capital extension is not read
set "VM_NAME=ignored-too"
